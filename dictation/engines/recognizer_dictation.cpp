#include "dictation/engines/recognizer_dictation.h"

#include "dictation/dictation_failure.h"

namespace dictation {

RecognizerDictation::RecognizerDictation(platform::Locale locale_, TextCallback onText_,
                                         TextCallback onFailure_)
    : locale(std::move(locale_)), onText(std::move(onText_)), onFailure(std::move(onFailure_)) {}

asio::awaitable<void> RecognizerDictation::start(AudioSource) {
  throw DictationFailure("The speechRecognizer engine isn't built yet.");
  co_return;
}

asio::awaitable<std::string> RecognizerDictation::stop() {
  co_return std::string();
}

asio::awaitable<std::string> RecognizerDictation::finished() {
  co_return std::string();
}

void RecognizerDictation::cancel() {}

}  // namespace dictation

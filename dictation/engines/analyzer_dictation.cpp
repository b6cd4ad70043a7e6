#include "dictation/engines/analyzer_dictation.h"

#include "dictation/dictation_failure.h"
#include "dictation/one_shot.h"
#include "platform/services.h"
#include "platform/speech_analyzer.h"

namespace dictation {

asio::awaitable<std::optional<platform::Locale>> AnalyzerDictation::supports(
    platform::Locale locale) {
  auto& analyzers = *platform::services().analyzers;
  if (!analyzers.transcriberIsAvailable()) co_return std::nullopt;
  co_return co_await awaitOnce<std::optional<platform::Locale>>(
      [&analyzers, &locale](std::function<void(std::optional<platform::Locale>)> done) {
        analyzers.supportedLocale(locale, std::move(done));
      });
}

AnalyzerDictation::AnalyzerDictation(platform::Locale locale_, TextCallback onText_,
                                     TextCallback onFailure_)
    : locale(std::move(locale_)), onText(std::move(onText_)), onFailure(std::move(onFailure_)) {}

asio::awaitable<void> AnalyzerDictation::start(AudioSource) {
  throw DictationFailure("The speechAnalyzer engine isn't built yet.");
  co_return;
}

asio::awaitable<std::string> AnalyzerDictation::stop() {
  co_return std::string();
}

asio::awaitable<std::string> AnalyzerDictation::finished() {
  co_return std::string();
}

void AnalyzerDictation::cancel() {}

}  // namespace dictation

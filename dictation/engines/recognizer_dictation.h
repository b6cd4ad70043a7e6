#pragma once

#include <asio/awaitable.hpp>
#include <optional>

#include "dictation/engine.h"
#include "platform/locale.h"

namespace dictation {

// The engine on the older system speech recognizer.
class RecognizerDictation : public DictationEngine {
 public:
  RecognizerDictation(platform::Locale locale, TextCallback onText, TextCallback onFailure);

  asio::awaitable<void> start(AudioSource source) override;
  asio::awaitable<std::string> stop() override;
  asio::awaitable<std::string> finished() override;
  void cancel() override;

 private:
  const platform::Locale locale;
  const TextCallback onText;
  const TextCallback onFailure;
};

}  // namespace dictation

#pragma once

#include <asio/awaitable.hpp>
#include <optional>

#include "dictation/engine.h"
#include "platform/locale.h"

namespace dictation {

// The preferred engine: the speech analyzer with one transcriber module.
class AnalyzerDictation : public DictationEngine {
 public:
  // The locale the transcriber supports as equivalent to `locale`, or nothing.
  static asio::awaitable<std::optional<platform::Locale>> supports(platform::Locale locale);

  AnalyzerDictation(platform::Locale locale, TextCallback onText, TextCallback onFailure);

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

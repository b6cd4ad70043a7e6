/*
 * Chooses a speech engine for a locale and, as a separate step, builds one. The choice prefers the
 * analyzer and falls back to the recognizer, and both steps apply the same system version gate to
 * the analyzer. Building does not check the locale, so an engine made without asking first can
 * still refuse it when started.
 */
#include "dictation/engine_selection.h"

#include "dictation/engines/analyzer_dictation.h"
#include "dictation/engines/recognizer_dictation.h"
#include "platform/services.h"
#include "platform/speech_recognizer.h"
#include "platform/system.h"

namespace dictation {

namespace {

constexpr platform::OperatingSystemVersion kAnalyzerSystem{26, 0, 0};

bool systemRunsAnalyzer() {
  return platform::services().system->isOperatingSystemAtLeast(kAnalyzerSystem);
}

}  // namespace

asio::awaitable<bool> analyzerSupports(platform::Locale locale) {
  // Tested first, so that a system below the required version never reaches the analyzer query.
  if (!systemRunsAnalyzer()) co_return false;
  // Only the presence of a resolved locale matters here; AnalyzerDictation::start resolves it
  // again for itself.
  auto supported = co_await AnalyzerDictation::supports(locale);
  co_return supported.has_value();
}

asio::awaitable<std::optional<DictationEngineKind>> best(platform::Locale locale) {
  if (co_await analyzerSupports(locale)) co_return DictationEngineKind::speechAnalyzer;
  // The recognizer made for the question is let go at once; the engine makes its own.
  auto recognizer = platform::services().recognizers->makeRecognizer(locale);
  if (recognizer && recognizer->isAvailable()) co_return DictationEngineKind::speechRecognizer;
  co_return std::nullopt;
}

std::shared_ptr<DictationEngine> make(DictationEngineKind kind, const platform::Locale& locale,
                                      TextCallback onText, TextCallback onFailure) {
  switch (kind) {
    case DictationEngineKind::speechAnalyzer:
      if (!systemRunsAnalyzer()) return nullptr;
      return std::make_shared<AnalyzerDictation>(locale, std::move(onText), std::move(onFailure));
    case DictationEngineKind::speechRecognizer:
      return std::make_shared<RecognizerDictation>(locale, std::move(onText), std::move(onFailure));
  }
  return nullptr;
}

}  // namespace dictation

/*
 * Checks which dictation engine is chosen for a locale, how engine names map to enum values, and
 * when an engine can be built. The selection table sets up a fake platform, runs best on the pool
 * and compares both the answer and the questions the platform was asked. The functions under test
 * take no platform argument, so the fake must exist before they are called.
 */
#include "dictation/engine_selection.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/test_runtime.h"

namespace {

using dictation::DictationEngineKind;

// The locale query is expected only when the system is at least version 26 and the transcriber is
// available; otherwise the analyzer is ruled out before it is needed.
struct Selection {
  const char* name;
  int systemMajor;
  bool transcriberAvailable;
  bool localeSupported;
  bool recognizerExists;
  bool recognizerAvailable;
  std::optional<DictationEngineKind> expected;
  bool supportedLocalesAsked;
};

class SelectionTest : public ::testing::TestWithParam<Selection> {};

TEST_P(SelectionTest, PicksTheBestEngine) {
  const auto& row = GetParam();
  fakes::FakePlatform platform;
  fakes::TestRuntime runtime;
  platform.system.version = {row.systemMajor, 0, 0};
  platform.analyzers.transcriberAvailable = row.transcriberAvailable;
  if (row.localeSupported) platform.analyzers.supported = {{"en_US", {"en-US"}}};
  // A recognizer can be missing or exist but be unavailable. Both must lead to no engine when the
  // analyzer cannot serve either.
  if (row.recognizerExists) {
    platform.recognizers.recognizers["en_US"] = std::make_shared<fakes::FakeRecognizer>();
    platform.recognizers.recognizers["en_US"]->available = row.recognizerAvailable;
  }

  // The outer optional comes from runOnPool, the inner one from best. Wrapping row.expected makes
  // a nullopt row mean that best finished and chose nothing.
  EXPECT_EQ(runtime.runOnPool(dictation::best({"en_US"})),
            std::optional<std::optional<DictationEngineKind>>(row.expected));
  EXPECT_EQ(platform.analyzers.supportedLocaleQueries > 0, row.supportedLocalesAsked);
  // The analyzer, when it can serve, is chosen without asking the recognizer.
  if (row.expected == DictationEngineKind::speechAnalyzer) {
    EXPECT_EQ(platform.recognizers.recognizersMade, 0);
  }
}

// The rows follow the fallback order. On version 26 with a transcriber but no matching locale, the
// locales are queried, the analyzer drops out and the recognizer is taken if available.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTest,
    ::testing::Values(Selection{"AnalyzerWhenItServes", 26, true, true, true, true,
                                DictationEngineKind::speechAnalyzer, true},
                      Selection{"AnalyzerEvenWithoutRecognizer", 27, true, true, false, false,
                                DictationEngineKind::speechAnalyzer, true},
                      Selection{"RecognizerWhenLocaleUnsupported", 26, true, false, true, true,
                                DictationEngineKind::speechRecognizer, true},
                      Selection{"RecognizerWhenTranscriberUnavailable", 26, false, true, true, true,
                                DictationEngineKind::speechRecognizer, false},
                      Selection{"RecognizerOnOlderSystemWithoutAsking", 15, true, true, true, true,
                                DictationEngineKind::speechRecognizer, false},
                      Selection{"NoneWhenRecognizerUnavailable", 26, true, false, true, false,
                                std::nullopt, true},
                      Selection{"NoneWhenNoRecognizer", 15, true, true, false, false, std::nullopt,
                                false}),
    [](const ::testing::TestParamInfo<Selection>& row) { return std::string(row.param.name); });

TEST(EngineKindTest, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(dictation::rawValue(DictationEngineKind::speechAnalyzer), "speechAnalyzer");
  EXPECT_EQ(dictation::rawValue(DictationEngineKind::speechRecognizer), "speechRecognizer");
  EXPECT_EQ(dictation::dictationEngineKind("speechRecognizer"),
            DictationEngineKind::speechRecognizer);
  // Near misses in case, length and leading space must all fail, as names are neither trimmed nor
  // folded.
  for (const char* raw : {"SpeechAnalyzer", "speechanalyzer", "SPEECHRECOGNIZER", "analyzer", "",
                          " speechAnalyzer"}) {
    EXPECT_EQ(dictation::dictationEngineKind(raw), std::nullopt) << raw;
  }
}

TEST(EngineKindTest, MakeBuildsTheAnalyzerOnlyOnNewSystemsAndTheRecognizerAlways) {
  fakes::FakePlatform platform;
  // 25 and 26 sit on either side of the limit. The locale xx-YY is set up nowhere, which shows
  // that building an engine does not check language support.
  for (int major : {15, 25, 26, 27}) {
    platform.system.version = {major, 0, 0};
    const bool analyzerBuilt = dictation::make(DictationEngineKind::speechAnalyzer, {"xx-YY"},
                                               nullptr, nullptr) != nullptr;
    EXPECT_EQ(analyzerBuilt, major >= 26) << major;
    EXPECT_NE(dictation::make(DictationEngineKind::speechRecognizer, {"xx-YY"}, nullptr, nullptr),
              nullptr);
  }
  // Construction asks the platform nothing.
  EXPECT_EQ(platform.analyzers.supportedLocaleQueries, 0);
  EXPECT_EQ(platform.recognizers.recognizersMade, 0);
}

}  // namespace

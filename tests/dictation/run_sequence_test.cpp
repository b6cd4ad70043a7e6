/*
 * Runs the helper's whole sequence, runDictation, inside the test process against a fake platform
 * and a scripted engine. A test first adjusts the platform and engine, then calls run, which
 * drives the coroutine on the main loop and turns the end of the process into a status. It then
 * checks that status, the JSON events written and the calls the engine received. The table covers
 * runs that end before an engine starts; the fixture tests after it mainly cover starting,
 * stopping and failing.
 */
#include "dictation/run_sequence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/dictation/scripted_engine.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/test_runtime.h"

namespace {

using dictation::DictationEngineKind;
using dictation_tests::ScriptedEngine;
using nlohmann::json;

// Compared as a whole, so a change to the wording in the helper has to be made here too.
const std::string kMicrophoneDenied =
    "Larkspire needs microphone access to dictate. You can allow it in System Settings → Privacy & "
    "Security → Microphone.";
const std::string kSpeechDenied =
    "Larkspire needs speech recognition access to dictate. You can allow it in System Settings → "
    "Privacy & Security → Speech Recognition.";

// Expected events are json objects, so key order does not matter, but a missing or additional
// field fails the comparison.
json error(const std::string& code, const std::string& message) {
  return {{"type", "error"}, {"code", code}, {"message", message}};
}
json ready(const std::string& engine) {
  return {{"type", "ready"}, {"engine", engine}};
}
json final(const std::string& text) {
  return {{"type", "final"}, {"text", text}};
}
json result(const std::string& text) {
  return {{"type", "result"}, {"text", text}};
}

// GoogleTest builds a new fixture for each test, so scripted state and recorded calls do not carry
// over.
class RunSequenceTest : public ::testing::Test {
 protected:
  RunSequenceTest() {
    // A machine where both engines serve en-US and every permission is granted.
    platform.system.version = {26, 0, 0};
    platform.locales.current = {"en-US"};
    platform.analyzers.transcriberAvailable = true;
    platform.analyzers.supported = {{"en-US", {"en-US"}}};
    platform.recognizers.recognizers["en-US"] = std::make_shared<fakes::FakeRecognizer>();
    // Only the recognizer serves de-DE, and nothing serves fr-FR; the table uses these to reach
    // the fallback and the no-engine case.
    platform.recognizers.recognizers["de-DE"] = std::make_shared<fakes::FakeRecognizer>();
    platform.audio.microphoneStatus = platform::MicrophoneAuthorizationStatus::authorized;
    platform.recognizers.status = platform::SpeechRecognizerAuthorizationStatus::authorized;
    // The second argument says whether input ends after the given lines. By default it ends at
    // once, so a microphone run that gets as far as listening is cancelled.
    platform.process.scriptInput({}, true);
  }

  // Runs the helper with these arguments until the process ends or the time is up.
  std::optional<int> run(std::vector<std::string> arguments,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    // Stands in for the program path that comes first in a real argument list; tests pass only
    // what follows it.
    arguments.insert(arguments.begin(), "/usr/libexec/larkspire-dictation");
    // Takes the place of dictation::make: it records what was asked for and returns the fixture's
    // one engine, whatever the kind or system version.
    auto maker =
        [this](DictationEngineKind kind, const platform::Locale& locale,
               dictation::TextCallback onText,
               dictation::TextCallback onFailure) -> std::shared_ptr<dictation::DictationEngine> {
      madeKinds.push_back(kind);
      madeLocales.push_back(locale);
      if (!engineCanBeMade) return nullptr;
      // The engine keeps the callbacks so that the duringStart and duringWait hooks can report
      // text or failures as a real engine would.
      engine->onText = std::move(onText);
      engine->onFailure = std::move(onFailure);
      return engine;
    };
    // An exception that leaves the coroutine arrives here as a pointer. The fake process ends by
    // throwing ProcessEnded, so that one becomes the exit status; any other is rethrown and leaves
    // through the loop.
    asio::co_spawn(runtime.main, dictation::runDictation(std::move(arguments), maker),
                   [this](std::exception_ptr thrown) {
                     try {
                       if (thrown) std::rethrow_exception(thrown);
                     } catch (const fakes::ProcessEnded& end) {
                       runtime.ended = end.status;
                     }
                   });
    // The condition never holds, so the loop goes on until the process has ended or the limit is
    // reached. After a timeout the result is nullopt.
    runtime.runUntil([] { return false; }, limit);
    return runtime.ended;
  }

  // json::parse throws on malformed text, so every test that reads events also checks that each
  // line is valid JSON.
  std::vector<json> events() const {
    std::vector<json> parsed;
    for (const auto& line : platform.process.outputLines()) parsed.push_back(json::parse(line));
    return parsed;
  }

  // Members are destroyed in reverse order, so the engine and the runtime go while the platform
  // still exists.
  fakes::FakePlatform platform;
  fakes::TestRuntime runtime;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  bool engineCanBeMade = true;
  std::vector<DictationEngineKind> madeKinds;
  std::vector<platform::Locale> madeLocales;
};

// One row per way a run can end before an engine is started, or with the probe.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> arguments;
  // May be empty; otherwise it changes the platform after the fixture has set its defaults and
  // before the run.
  std::function<void(fakes::FakePlatform&)> script;
  json expected;
  int status;
};

// Uses WithParamInterface rather than TestWithParam, since the fixture already derives from Test
// and a second Test base would be ambiguous.
class EarlyEndTest : public RunSequenceTest, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(EarlyEndTest, WritesOneLineAndExits) {
  if (GetParam().script) GetParam().script(platform);
  EXPECT_EQ(run(GetParam().arguments), GetParam().status);
  // Expects exactly one event, so a "ready" before the error would fail too.
  EXPECT_EQ(events(), std::vector<json>{GetParam().expected});
  // Shows that the engine was never started; it may still have been built.
  EXPECT_TRUE(engine->calls().empty());
}

const auto noEngine = [](fakes::FakePlatform& p) {
  p.analyzers.supported.clear();
  p.recognizers.recognizers.clear();
};
const json kUnknown = error("failed", "Unknown engine.");
const json kNoLanguage =
    error("unsupported", "Dictation isn't available for your language on this Mac.");
const json kAnalyzerProbe = {{"available", true}, {"engine", "speechAnalyzer"}};
const json kRecognizerProbe = {{"available", true}, {"engine", "speechRecognizer"}};
// The engine key stays in the reply with a JSON null instead of being left out.
const json kNoProbe = {{"available", false}, {"engine", nullptr}};

// Several rows fix the order of decisions. With "--engine --check", the engine's value is
// "--check", which is unknown, and that error comes before the probe. With "--locale --check", the
// probe runs, but for a locale named "--check" that nothing serves. A forced engine is reported as
// available even when noEngine has removed all support.
INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEndTest,
    ::testing::Values(
        EarlyEnd{
            "UnknownEngineBeforeProbe", {"--check", "--engine", "analyzer"}, nullptr, kUnknown, 1},
        EarlyEnd{"EngineTakesCheckAsItsValue", {"--engine", "--check"}, nullptr, kUnknown, 1},
        EarlyEnd{
            "EngineNameWrongCase", {"--engine", "SpeechAnalyzer", "--check"}, nullptr, kUnknown, 1},
        EarlyEnd{
            "UnknownEngineWithoutProbe", {"--engine", "speechrecognizer"}, nullptr, kUnknown, 1},
        EarlyEnd{"ProbeBest", {"--check"}, nullptr, kAnalyzerProbe, 0},
        EarlyEnd{"ProbeNoEngine", {"--check"}, noEngine, kNoProbe, 0},
        EarlyEnd{"ProbeForcedWithoutTest",
                 {"--check", "--engine", "speechAnalyzer"},
                 noEngine,
                 kAnalyzerProbe,
                 0},
        EarlyEnd{"ProbeForcedRecognizer",
                 {"--locale", "xx-YY", "--engine", "speechRecognizer", "--check"},
                 nullptr,
                 kRecognizerProbe,
                 0},
        EarlyEnd{"ProbeIgnoresFile",
                 {"--file", "/nonexistent.wav", "--locale", "fr-FR", "--check"},
                 nullptr,
                 kNoProbe,
                 0},
        EarlyEnd{"ProbeAsValueOfAnotherOption", {"--locale", "--check"}, nullptr, kNoProbe, 0},
        EarlyEnd{"FirstLocaleWins",
                 {"--check", "--locale", "fr-FR", "--locale", "en-US"},
                 nullptr,
                 kNoProbe,
                 0},
        EarlyEnd{"LocaleAsLastArgumentIsCurrentLocale",
                 {"--check", "--locale"},
                 nullptr,
                 kAnalyzerProbe,
                 0},
        EarlyEnd{
            "EngineAsLastArgumentIsNoEngine", {"--check", "--engine"}, nullptr, kAnalyzerProbe, 0},
        EarlyEnd{"RecognizerWhenAnalyzerLacksLocale",
                 {"--check", "--locale", "de-DE"},
                 nullptr,
                 kRecognizerProbe,
                 0},
        EarlyEnd{"NoEngineForLanguage", {"--locale", "fr-FR"}, nullptr, kNoLanguage, 1},
        EarlyEnd{"MicrophoneDenied",
                 {},
                 [](fakes::FakePlatform& p) {
                   p.audio.microphoneStatus = platform::MicrophoneAuthorizationStatus::denied;
                 },
                 error("denied", kMicrophoneDenied),
                 1},
        EarlyEnd{"MicrophoneRefusedAtPrompt",
                 {},
                 [](fakes::FakePlatform& p) {
                   // The request answer keeps the fake's default, which this row needs to be a
                   // refusal.
                   p.audio.microphoneStatus =
                       platform::MicrophoneAuthorizationStatus::notDetermined;
                 },
                 error("denied", kMicrophoneDenied),
                 1},
        EarlyEnd{"SpeechDeniedForRecognizer",
                 {"--file", "a.wav", "--engine", "speechRecognizer"},
                 [](fakes::FakePlatform& p) {
                   // The file source needs no microphone, so the speech gate is what ends this
                   // run.
                   p.recognizers.status = platform::SpeechRecognizerAuthorizationStatus::restricted;
                 },
                 error("denied", kSpeechDenied),
                 1}),
    [](const ::testing::TestParamInfo<EarlyEnd>& row) { return std::string(row.param.name); });

TEST_F(RunSequenceTest, NoArgumentsDictatesTheCurrentLocaleFromTheMicrophoneWithTheBestEngine) {
  // Input stays open after "stop", so the run can only end because of that line.
  platform.process.scriptInput({"stop"}, false);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(madeKinds, std::vector<DictationEngineKind>{DictationEngineKind::speechAnalyzer});
  EXPECT_EQ(madeLocales, std::vector<platform::Locale>{{"en-US"}});
  EXPECT_TRUE(dictation::isMicrophone(*engine->startedWith));
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), final("final words")}));
}

TEST_F(RunSequenceTest, AnEngineThatCannotBeBuiltIsRefused) {
  // The maker then returns null, and the run must answer "unsupported" without writing "ready".
  engineCanBeMade = false;
  EXPECT_EQ(run({"--file", "a.wav"}), 1);
  EXPECT_EQ(events(), std::vector<json>{error("unsupported", "This Mac can't run that engine.")});
}

TEST_F(RunSequenceTest, FileModeAsksNoPermissionWithTheAnalyzerAndReadsNoInput) {
  // Both permissions are set to fail on purpose: consulting either gate would end the run with
  // "denied". The scripted "stop" likewise must stay unread.
  platform.audio.microphoneStatus = platform::MicrophoneAuthorizationStatus::denied;
  platform.recognizers.status = platform::SpeechRecognizerAuthorizationStatus::restricted;
  platform.process.scriptInput({"stop"}, false);
  EXPECT_EQ(run({"--file", "/tmp/some file.wav"}), 0);
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start", "finished"}));
  EXPECT_EQ(std::get<dictation::FileSource>(*engine->startedWith).url, "/tmp/some file.wav");
  EXPECT_EQ(platform.process.linesRead(), 0);
  EXPECT_EQ(platform.recognizers.authorizationRequests, 0);
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), final("final words")}));
}

TEST_F(RunSequenceTest, FileModeWithTheRecognizerAsksForSpeechRecognitionOnly) {
  platform.audio.microphoneStatus = platform::MicrophoneAuthorizationStatus::denied;
  platform.recognizers.status = platform::SpeechRecognizerAuthorizationStatus::notDetermined;
  // The run succeeds only if it asks, and the denied microphone would stop it if that gate were
  // consulted.
  platform.recognizers.requestAnswer = platform::SpeechRecognizerAuthorizationStatus::authorized;
  EXPECT_EQ(run({"--file", "a.wav", "--engine", "speechRecognizer"}), 0);
  EXPECT_EQ(platform.audio.microphoneRequests, 0);
  EXPECT_EQ(platform.recognizers.authorizationRequests, 1);
  EXPECT_EQ(events(), (std::vector<json>{ready("speechRecognizer"), final("final words")}));
}

// Reporting the failure ends the process, so the engine has to be cancelled first. No "ready" may
// appear, as start never succeeded.
TEST_F(RunSequenceTest, AFailedStartCancelsTheEngineBeforeReporting) {
  engine->startFailure = "No microphone found.";
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start", "cancel"}));
  EXPECT_EQ(events(), std::vector<json>{error("failed", "No microphone found.")});
}

TEST_F(RunSequenceTest, AnEndNobodyChoseWhileTheEngineRunsIsReportedAsAFailure) {
  // The engine's start is where libraries first run, and some end the process on their own.
  std::optional<std::string> armedAtStart;
  // Reads the line from inside start, so it must have been set before the engine was called.
  engine->duringStart = [&] { armedAtStart = platform.process.unplannedEndLine(); };
  EXPECT_EQ(run({"--file", "a.wav"}), 0);
  // ASSERT, because the next lines dereference the value.
  ASSERT_TRUE(armedAtStart);
  EXPECT_EQ(json::parse(*armedAtStart), error("failed", "The dictation failed unexpectedly."));
  EXPECT_EQ(armedAtStart->back(), '\n');
}

// Text is written as soon as the engine reports it, while "ready" waits for start to complete, so
// a reader of the output must accept a result first.
TEST_F(RunSequenceTest, TextReportedDuringStartComesAheadOfReady) {
  engine->duringStart = [this] { engine->onText("early"); };
  EXPECT_EQ(run({"--file", "a.wav"}), 0);
  EXPECT_EQ(events(),
            (std::vector<json>{result("early"), ready("speechAnalyzer"), final("final words")}));
}

TEST_F(RunSequenceTest, AFailureWhileTheDriverWaitsEndsTheRunWithOneError) {
  // The hook fires while the driver waits for the engine to finish. The failure ends the process
  // there, so neither a "final" event nor a cancel call follows.
  engine->duringWait = [this] {
    engine->onText("partial");
    engine->onFailure("The recognizer gave up.");
  };
  EXPECT_EQ(run({"--file", "a.wav"}), 1);
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start", "finished"}));
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), result("partial"),
                                         error("failed", "The recognizer gave up.")}));
}

TEST_F(RunSequenceTest, AFailureWhileStoppingEndsTheRunWithOneError) {
  platform.process.scriptInput({"stop"}, false);
  // Here the wait follows a "stop" line, and the failure must replace the final transcript and
  // turn the status from 0 to 1.
  engine->duringWait = [this] { engine->onFailure("Capture broke."); };
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(events(),
            (std::vector<json>{ready("speechAnalyzer"), error("failed", "Capture broke.")}));
}

TEST_F(RunSequenceTest, EndOfInputWithoutStopCancelsAndExitsQuietly) {
  // None of these lines counts as "stop": the match is case-sensitive and covers the whole line.
  // The end of input then cancels, which gives status 0 and no "final".
  platform.process.scriptInput({"", "STOP", "stop now"}, true);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start", "cancel"}));
  EXPECT_EQ(events(), std::vector<json>{ready("speechAnalyzer")});
}

TEST_F(RunSequenceTest, StopWithWhiteSpaceAroundItStopsAndLaterLinesAreNeverRead) {
  // The second line matches once spaces, the tab and the no-break space U+00A0 are trimmed.
  // Reading ends there, so linesRead is 2 of 4.
  platform.process.scriptInput({"STOP", " \t stop\u00a0 ", "stop", "more"}, true);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(platform.process.linesRead(), 2);
  EXPECT_EQ(engine->calls(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), final("final words")}));
}

TEST_F(RunSequenceTest, WithoutInputTheHelperKeepsListening) {
  // No lines and no end of input: the helper has nothing to act on and must keep running.
  platform.process.scriptInput({}, false);
  // nullopt means the run was still going when the 200 ms were over.
  EXPECT_EQ(run({}, std::chrono::milliseconds(200)), std::nullopt);
  // "ready" takes a few turns between the loop and the pool, which a slow machine can stretch.
  runtime.runUntil([&] { return !events().empty(); });
  EXPECT_EQ(runtime.ended, std::nullopt);
  EXPECT_EQ(events(), std::vector<json>{ready("speechAnalyzer")});
  // Input arriving later must wake the same run, which then adds its final event to the output
  // already written.
  platform.process.scriptInput({"stop"}, false);
  runtime.runUntil([] { return false; }, std::chrono::milliseconds(10000));
  EXPECT_EQ(runtime.ended, 0);
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), final("final words")}));
}

TEST_F(RunSequenceTest, AnEmptyFinalTranscriptIsStillWritten) {
  // An empty transcript still needs its event, as it tells the reader that the run is complete.
  engine->finalText = "";
  EXPECT_EQ(run({"--file", "a.wav"}), 0);
  EXPECT_EQ(events(), (std::vector<json>{ready("speechAnalyzer"), final("")}));
}

// Calls dictation::make directly, because the maker used by run ignores the system version.
TEST_F(RunSequenceTest, AForcedAnalyzerOnAnOlderSystemCannotBeBuilt) {
  platform.system.version = {15, 0, 0};
  EXPECT_EQ(dictation::make(DictationEngineKind::speechAnalyzer, {"en-US"}, nullptr, nullptr),
            nullptr);
  EXPECT_NE(dictation::make(DictationEngineKind::speechRecognizer, {"xx-YY"}, nullptr, nullptr),
            nullptr);
}

}  // namespace

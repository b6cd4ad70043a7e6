/*
 * Runs the recognizer-backed dictation engine against a fake platform, from start through results,
 * errors and capture breakdowns to stop, finished or cancel. A test starts the engine, then plays
 * the recognizer by delivering partials, finals or errors to the newest fake task. Texts and
 * failures collect in one ordered list of reports. Results are handled on the main loop, so a test
 * has to serve that loop before it reads the reports. Timing is checked with markers set on either
 * side of the engine's two second stop timer.
 */
#include "dictation/engines/recognizer_dictation.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <chrono>
#include <thread>

#include "dictation/dictation_failure.h"
#include "platform/error.h"
#include "tests/engines/engine_test_support.h"
#include "tests/fakes/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using dictation::FileSource;
using dictation::MicrophoneSource;
using engine_tests::completes;
using engine_tests::Marker;
using engine_tests::Spawned;
using platform::AudioFormat;
using platform::CommonFormat;

// Used for both the input device and the speech file. Having two channels gives the tap test
// something to mix down.
const AudioFormat kStereo48k{CommonFormat::pcmFloat32, 48000, 2, false};
const std::string kSpeechFile = "/home/user/memo.m4a";

// Sets up a working recognizer, microphone and file, so that a test changes just the part it wants
// to break. Members are destroyed in reverse order, so the engine goes before the reports, the
// fakes and the runtime it uses.
class RecognizerDictationTest : public ::testing::Test {
 protected:
  RecognizerDictationTest() {
    platform.system.version = {26, 0, 0};
    platform.recognizers.recognizers["en-US"] = recognizer;
    platform.audio.engine = audio;
    audio->deviceFormat = kStereo48k;
    // The fake audio engine fails to start unless told otherwise, so the default error has to be
    // cleared here.
    audio->startError.reset();
    platform.audio.files[kSpeechFile] = std::make_shared<fakes::FakeAudioFile>(kStereo48k, 48000);
    engine = makeEngine();
  }

  // Engines made here share the same reports, so a test with several engines sees their texts and
  // failures in one list.
  std::shared_ptr<dictation::RecognizerDictation> makeEngine(const std::string& locale = "en-US") {
    return std::make_shared<dictation::RecognizerDictation>(platform::Locale{locale},
                                                            reports.text(), reports.failure());
  }

  // A failed ASSERT here leaves this helper but not the calling test, which goes on with its next
  // line.
  void start(dictation::AudioSource source) {
    Spawned<bool> started(runtime, completes(engine->start(std::move(source))));
    ASSERT_TRUE(started.finish());
    ASSERT_EQ(started.failure(), "");
  }

  // The task made last, so a test that starts a second engine reaches that engine's task. Valid
  // only once a start has created a task.
  fakes::FakeRecognitionTask& task() { return *recognizer->tasks.back(); }
  // Valid only after a microphone start has made the request, because the pointer is dereferenced
  // unchecked.
  fakes::FakeAudioBufferRequest& bufferRequest() { return *platform.recognizers.audioRequest; }

  // Serves the main loop until every posted result has been handled.
  void settle() {
    // The flag is posted behind the results already queued, so once it is set they have run.
    // Results that another thread delivers later are not waited for.
    bool handled = false;
    asio::post(runtime.main, [&handled] { handled = true; });
    runtime.runUntil([&handled] { return handled; });
  }

  fakes::TestRuntime runtime{1};
  fakes::FakePlatform platform;
  std::shared_ptr<fakes::FakeRecognizer> recognizer = std::make_shared<fakes::FakeRecognizer>();
  std::shared_ptr<fakes::FakeAudioEngine> audio = std::make_shared<fakes::FakeAudioEngine>();
  engine_tests::Reports reports;
  std::shared_ptr<dictation::RecognizerDictation> engine;
};

// How the recognizer behaves between "stop" and the end of the wait, and what stop returns.
struct StopCase {
  const char* name;
  // Delivered and handled before stop is called, so the last one is the text stop falls back on.
  std::vector<std::string> partialsBeforeStop;
  // Delivered from the recognizer's own thread this long after endAudio.
  std::optional<std::chrono::milliseconds> answerDelay;
  // May be set together with answerError, in which case both arrive in one callback. Neither is
  // used when answerDelay is empty.
  std::optional<platform::RecognitionResult> answer;
  std::optional<std::string> answerError;
  std::string returned;
  std::vector<std::string> reports;
  // True when the answer should end the wait before the 1.9 s marker, false when stop has to sit
  // out its own timer.
  bool endsBeforeTimer;
};

class RecognizerStopTest : public RecognizerDictationTest,
                           public ::testing::WithParamInterface<StopCase> {};

// The marker at 1.9 s tells an early end from a timeout. With an answer after 500 ms, stop returns
// at about 0.5 s and the marker has not fired. With no answer, stop returns at about 2.0 s and it
// has.
TEST_P(RecognizerStopTest, WaitsForTheFinalResultAtMostTwoSeconds) {
  const auto& row = GetParam();
  start(MicrophoneSource{});
  for (const auto& text : row.partialsBeforeStop) task().partial(text);
  settle();

  std::thread recognizerThread;
  // Without a delay no callback is set, so the recognizer stays silent after endAudio and only the
  // timer can end the wait.
  if (row.answerDelay) {
    bufferRequest().onEndAudio = [&] {
      // A separate thread keeps the sleep off the thread that calls endAudio, and delivers the
      // answer from outside the main loop.
      recognizerThread = std::thread([&] {
        std::this_thread::sleep_for(*row.answerDelay);
        task().deliver(row.answer, row.answerError ? std::optional<platform::PlatformError>(
                                                         platform::PlatformError(*row.answerError))
                                                   : std::nullopt);
      });
    };
  }
  // Set before stop starts its own 2.0 s timer, so it fires first.
  Marker beforeTimer(runtime, 1900ms);
  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  // The answer can end the wait while deliver is still returning on its thread. Joining lets that
  // finish, and destroying a joinable std::thread would terminate the program.
  if (recognizerThread.joinable()) recognizerThread.join();

  EXPECT_EQ(stopped.value(), row.returned);
  EXPECT_EQ(beforeTimer.fired(), !row.endsBeforeTimer);
  EXPECT_EQ(bufferRequest().endAudioCalls.load(), 1);
  EXPECT_EQ(task().cancelCalls.load(), 0) << "stop lets go of the task without cancelling it";
  EXPECT_EQ(audio->tapRemovals, 1);
  EXPECT_EQ(audio->stopCalls, 1);
  // The tap has to be in place before the engine starts. The fake counts its stop in stopCalls and
  // does not log it in calls, so the list ends with the tap's removal.
  EXPECT_EQ(audio->calls, (std::vector<std::string>{"installTap", "start", "removeTap"}));
  settle();
  EXPECT_EQ(reports.all(), row.reports);

  // When an answer ended the wait early, the timer may still be pending. A further 2.2 s of
  // serving the loop goes past its deadline, and the reports must not have changed.
  if (row.endsBeforeTimer) {
    // The 2.0 s timer still fires later, and finds nothing to do.
    Marker afterTimer(runtime, 2200ms);
    runtime.runUntil([&] { return afterTimer.fired(); });
    EXPECT_EQ(reports.all(), row.reports);
  }
}

// An error that arrives during the stop ends the wait but is not reported as a failure. In the
// last row the result is not final, yet the error beside it ends the wait at about 100 ms, and the
// text that came with it replaces "hello".
INSTANTIATE_TEST_SUITE_P(
    Cases, RecognizerStopTest,
    ::testing::Values(StopCase{"FinalResultHalfASecondAfterEndAudio",
                               {"hello"},
                               500ms,
                               platform::RecognitionResult{"hello world", true},
                               std::nullopt,
                               "hello world",
                               {"text: hello", "text: hello world"},
                               true},
                      StopCase{"NoFinalResultGivesTheLastPartial",
                               {"hello", "hello wor"},
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               "hello wor",
                               {"text: hello", "text: hello wor"},
                               false},
                      StopCase{"NothingRecognisedGivesEmptyText",
                               {},
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               "",
                               {},
                               false},
                      StopCase{"ErrorWhileStoppingOnlyEndsTheWait",
                               {},
                               0ms,
                               std::nullopt,
                               "Recognition request was canceled.",
                               "",
                               {},
                               true},
                      StopCase{"ResultAndErrorWhileStopping",
                               {"hello"},
                               100ms,
                               platform::RecognitionResult{"hello there", false},
                               "Recognition request was canceled.",
                               "hello there",
                               {"text: hello", "text: hello there"},
                               true}),
    engine_tests::RowName());

// Equal partials are reported twice, so repeats are not filtered. A final result that nobody asked
// for counts as the recognizer ending by itself, hence the failure after the last text. The later
// stop returns the same text and adds no fifth report.
TEST_F(RecognizerDictationTest,
       RecognizerEndingByItselfReportsTextThenStoppedAndStopReturnsAtOnce) {
  start(MicrophoneSource{});
  task().partial("call me");
  task().partial("call me");
  task().final("call me later");
  settle();
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"text: call me", "text: call me", "text: call me later",
                                      "failure: Dictation stopped."}));

  Marker beforeTimer(runtime, 1900ms);
  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  EXPECT_EQ(stopped.value(), "call me later");
  EXPECT_FALSE(beforeTimer.fired()) << "a final result handled before stop needs no wait";
  EXPECT_EQ(reports.size(), 4u);
}

// A new engine is made for each source, because the one from the fixture could be started just
// once for this. The fixture's start helper is bypassed as it works on that engine.
TEST_F(RecognizerDictationTest, ErrorWhileListeningIsReportedInEitherSource) {
  for (const dictation::AudioSource& source : {dictation::AudioSource(MicrophoneSource{}),
                                               dictation::AudioSource(FileSource{kSpeechFile})}) {
    auto local = makeEngine();
    Spawned<bool> started(runtime, completes(local->start(source)));
    ASSERT_TRUE(started.finish());
    task().error("The recognizer went away.");
    settle();
    EXPECT_EQ(reports.all().back(), "failure: The recognizer went away.");
  }
  // The list is not cleared between rounds, so two entries mean one failure per source and no
  // text.
  EXPECT_EQ(reports.size(), 2u);
}

// Text that arrives with an error is reported first, so the last words are not lost. The failure
// leaves the pending finished call waiting until cancel resumes it with that text.
TEST_F(RecognizerDictationTest, ResultAndErrorInOneCallbackGiveTextThenFailureAndNoResume) {
  start(FileSource{kSpeechFile});
  Spawned<std::string> finished(runtime, engine->finished());
  // finished reaches its wait on the main loop.
  runtime.drain();
  task().deliver(platform::RecognitionResult{"half a sentence", false},
                 platform::PlatformError("The file is damaged."));
  settle();
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"text: half a sentence", "failure: The file is damaged."}));
  // The failure ends the process in the helper; the wait is not resumed by it.
  runtime.drain();
  EXPECT_FALSE(finished.done());

  // cancel resumes a pending wait at once.
  engine->cancel();
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "half a sentence");
  EXPECT_EQ(task().cancelCalls.load(), 1);
}

// The file path takes no audio from the microphone, so no tap may be installed. The final result
// ends the wait without a "stopped" failure, unlike a final result while listening to the
// microphone.
TEST_F(RecognizerDictationTest, FileFinalResultEndsFinishedWhetherBeforeOrDuringTheWait) {
  start(FileSource{kSpeechFile});
  EXPECT_EQ(platform.recognizers.urlRequest->path, kSpeechFile);
  EXPECT_EQ(platform.recognizers.urlRequest->openedFile, platform.audio.files[kSpeechFile])
      << "the file checked at the start is the one read";
  EXPECT_EQ(task().request, platform.recognizers.urlRequest);
  EXPECT_EQ(audio->tapInstalls, 0);

  task().partial("one");
  Spawned<std::string> finished(runtime, engine->finished());
  // Lets finished run up to its wait. Without this, the check that it is not done would also hold
  // for a call that had not begun.
  runtime.drain();
  EXPECT_FALSE(finished.done());
  task().final("one two");
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "one two");
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: one", "text: one two"}));

  // A final result already handled: a later wait returns at once.
  Spawned<std::string> again(runtime, engine->finished());
  ASSERT_TRUE(again.finish());
  EXPECT_EQ(again.value(), "one two");
}

// Covers a cancel that arrives while stop is already waiting for the final result. Stop then
// returns the last partial at once, and the task is cancelled, which stop alone does not do.
TEST_F(RecognizerDictationTest, CancelDuringStopEndsTheWaitAtOnce) {
  start(MicrophoneSource{});
  task().partial("so far");
  Marker beforeTimer(runtime, 1900ms);
  Spawned<std::string> stopped(runtime, engine->stop());
  // endAudio having been called shows that stop has begun winding down capture, so the cancel
  // below meets a stop in progress.
  runtime.runUntil([&] { return bufferRequest().endAudioCalls == 1; });
  // stop reaches its wait on the main loop.
  runtime.drain();
  engine->cancel();
  ASSERT_TRUE(stopped.finish());
  EXPECT_EQ(stopped.value(), "so far");
  EXPECT_FALSE(beforeTimer.fired());
  EXPECT_EQ(task().cancelCalls.load(), 1);
  EXPECT_EQ(audio->tapRemovals, 1) << "the tap is removed once, by whoever clears the flag";
}

// Unlike stop, cancel does not end the audio request to ask for a final result. It cancels the
// task and drops the capture.
TEST_F(RecognizerDictationTest, CancelTearsDownCaptureAndTask) {
  start(MicrophoneSource{});
  engine->cancel();
  EXPECT_EQ(task().cancelCalls.load(), 1);
  EXPECT_FALSE(audio->tapInstalled());
  EXPECT_EQ(audio->stopCalls, 1);
  EXPECT_EQ(bufferRequest().endAudioCalls.load(), 0);
  // After cancel nothing is reported any more: errors only end waits.
  task().deliver(std::nullopt, platform::PlatformError("late"));
  settle();
  EXPECT_TRUE(reports.all().empty());
}

// The conditions that make a start fail before anything is created. Each row sets just one of them
// to false.
struct Refusal {
  const char* name;
  bool recognizerExists;
  bool available;
};

class RecognizerRefusalTest : public RecognizerDictationTest,
                              public ::testing::WithParamInterface<Refusal> {};

// The engine already exists when the recognizer is removed or made unavailable, so the check has
// to happen in start and not in the constructor.
TEST_P(RecognizerRefusalTest, NothingIsStarted) {
  if (!GetParam().recognizerExists) platform.recognizers.recognizers.clear();
  recognizer->available = GetParam().available;
  Spawned<bool> started(runtime, completes(engine->start(MicrophoneSource{})));
  ASSERT_TRUE(started.finish());
  EXPECT_TRUE(started.threw<dictation::DictationFailure>());
  EXPECT_EQ(started.failure(), "Speech recognition isn't available right now.");
  EXPECT_EQ(platform.recognizers.audioRequest, nullptr);
  EXPECT_TRUE(recognizer->tasks.empty());
  EXPECT_EQ(audio->tapInstalls, 0);
  // Cancelling after a refused start has to work, and must not stop an audio engine that never
  // ran.
  engine->cancel();
  EXPECT_EQ(audio->stopCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecognizerRefusalTest,
                         ::testing::Values(Refusal{"NoRecognizerForTheLocale", false, true},
                                           Refusal{"RecognizerNotAvailable", true, false}),
                         engine_tests::RowName());

// The file is opened before the request is made, so a bad path leaves no request or task behind.
// The platform's message reaches the caller unchanged.
TEST_F(RecognizerDictationTest, AFileThatCantBeOpenedFailsTheStartBeforeAnyTask) {
  platform.audio.files.clear();
  Spawned<bool> started(runtime, completes(engine->start(FileSource{kSpeechFile})));
  ASSERT_TRUE(started.finish());
  EXPECT_EQ(started.failure(), "The file “" + kSpeechFile + "” couldn’t be opened.");
  EXPECT_EQ(platform.recognizers.urlRequest, nullptr);
  EXPECT_TRUE(recognizer->tasks.empty());
  engine->cancel();
}

// A sample rate of 0 means that there is no input device. The task is created before the format is
// looked at, so a failed start leaves one task, which cancel has to clean up. No tap was
// installed, so there is none to remove and no engine to stop.
TEST_F(RecognizerDictationTest, NoMicrophoneLeavesTheTaskForCancel) {
  audio->deviceFormat.sampleRate = 0;
  Spawned<bool> started(runtime, completes(engine->start(MicrophoneSource{})));
  ASSERT_TRUE(started.finish());
  EXPECT_TRUE(started.threw<dictation::DictationFailure>());
  EXPECT_EQ(started.failure(), "No microphone found.");
  ASSERT_EQ(recognizer->tasks.size(), 1u);
  EXPECT_EQ(audio->tapInstalls, 0);

  engine->cancel();
  EXPECT_EQ(task().cancelCalls.load(), 1);
  EXPECT_EQ(audio->tapRemovals, 0);
  EXPECT_EQ(audio->stopCalls, 0);
}

// The tap is installed before the engine starts, so a failing start leaves it in place. Cancel
// then removes it, stops the engine and cancels the task. The platform's error keeps its type and
// is not turned into a DictationFailure.
TEST_F(RecognizerDictationTest, AudioEngineStartFailurePassesThroughAndLeavesTheTapForCancel) {
  audio->startError = platform::PlatformError("The capture device is busy.");
  Spawned<bool> started(runtime, completes(engine->start(MicrophoneSource{})));
  ASSERT_TRUE(started.finish());
  EXPECT_TRUE(started.threw<platform::PlatformError>());
  EXPECT_EQ(started.failure(), "The capture device is busy.");
  EXPECT_TRUE(audio->tapInstalled());
  EXPECT_EQ(audio->prepareCalls, 1);

  engine->cancel();
  EXPECT_FALSE(audio->tapInstalled());
  EXPECT_EQ(audio->stopCalls, 1);
  EXPECT_EQ(task().cancelCalls.load(), 1);
}

// In expected, std::nullopt stands for an option that the engine must leave unset, which is
// different from setting it to false.
struct OptionsCase {
  const char* name;
  bool onDevice;
  platform::OperatingSystemVersion system;
  bool microphone;
  fakes::RequestOptions expected;
};

class RecognizerOptionsTest : public RecognizerDictationTest,
                              public ::testing::WithParamInterface<OptionsCase> {};

// Version and on-device support are changed after the engine was made, so they have to be read
// during start.
TEST_P(RecognizerOptionsTest, SetsRequestOptions) {
  recognizer->onDevice = GetParam().onDevice;
  platform.system.version = GetParam().system;
  if (GetParam().microphone) {
    start(MicrophoneSource{});
  } else {
    start(FileSource{kSpeechFile});
  }
  // Just the request for the chosen source exists, so the other one must not be dereferenced.
  const fakes::RequestOptions& options =
      GetParam().microphone ? bufferRequest().options : platform.recognizers.urlRequest->options;
  EXPECT_EQ(options.shouldReportPartialResults, GetParam().expected.shouldReportPartialResults);
  EXPECT_EQ(options.requiresOnDeviceRecognition, GetParam().expected.requiresOnDeviceRecognition);
  EXPECT_EQ(options.addsPunctuation, GetParam().expected.addsPunctuation);
}

// The two options depend on different things. On-device recognition follows the recognizer's
// support whatever the version, while punctuation follows the major version: 12.6 leaves it unset
// and 13.0 sets it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecognizerOptionsTest,
    ::testing::Values(
        OptionsCase{"OnDeviceNewSystemMicrophone", true, {26, 0, 0}, true, {true, true, true}},
        OptionsCase{"ServerOnlyOldSystemFile",
                    false,
                    {12, 6, 0},
                    false,
                    {true, std::nullopt, std::nullopt}},
        OptionsCase{
            "PunctuationFromThirteen", false, {13, 0, 0}, false, {true, std::nullopt, true}},
        OptionsCase{"OnDeviceOldSystem", true, {12, 0, 0}, true, {true, true, std::nullopt}}),
    engine_tests::RowName());

// Mixing takes the mean of the channels: 0.5 and -0.25 give 0.125. In the third buffer both
// channels hold i / 1024, so frame 512 stays 0.5. The tap keeps the frame count of each buffer it
// passes on.
TEST_F(RecognizerDictationTest, TapMixesDeviceBuffersToMonoAndDropsNonFloatOnes) {
  start(MicrophoneSource{});
  EXPECT_EQ(audio->tapBufferSize, 4096u);
  EXPECT_EQ(audio->tapFormat, kStereo48k);
  EXPECT_EQ(task().request, platform.recognizers.audioRequest);

  ASSERT_TRUE(audio->capture(fakes::floatBuffer(
      48000, 2, 4096, [](std::uint32_t c, std::uint32_t) { return c == 0 ? 0.5f : -0.25f; })));
  auto integers = platform::PcmBuffer::make({CommonFormat::pcmInt16, 48000, 2, false}, 4096);
  integers->setFrameLength(4096);
  // capture returns true when a tap is installed, whatever the tap does with the buffer, so it
  // holds for the dropped one too.
  ASSERT_TRUE(audio->capture(integers));
  ASSERT_TRUE(audio->capture(fakes::floatBuffer(48000, 2, 1024, [](std::uint32_t, std::uint32_t i) {
    return static_cast<float>(i) / 1024.0f;
  })));

  // The tap runs on the thread that calls capture, so the appended buffers can be read without
  // serving the main loop.
  const auto appended = bufferRequest().appended();
  ASSERT_EQ(appended.size(), 2u) << "the integer buffer is dropped, capture goes on";
  EXPECT_EQ(appended[0]->format(), (AudioFormat{CommonFormat::pcmFloat32, 48000, 1, false}));
  EXPECT_EQ(appended[0]->frameLength(), 4096u);
  EXPECT_FLOAT_EQ(appended[0]->floatChannelData()[0][0], 0.125f);
  EXPECT_FLOAT_EQ(appended[0]->floatChannelData()[0][4095], 0.125f);
  EXPECT_EQ(appended[1]->frameLength(), 1024u);
  EXPECT_FLOAT_EQ(appended[1]->floatChannelData()[0][512], 0.5f);
}

// While the engine is listening, a breakdown of the capture is reported as a failure, after the
// text that came before it.
TEST_F(RecognizerDictationTest, CaptureBreakdownWhileListeningIsAFailure) {
  start(MicrophoneSource{});
  task().partial("before");
  audio->interrupt("Connection to the audio server was lost.");
  settle();
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"text: before",
                                      "failure: Connection to the audio server was lost."}));
}

TEST_F(RecognizerDictationTest, CaptureBreakdownAfterStopIsNoFailure) {
  start(MicrophoneSource{});
  // Answers from within endAudio, so stop gets its final result without waiting for the timer.
  bufferRequest().onEndAudio = [this] { task().final("done"); };
  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  audio->interrupt("Connection to the audio server was lost.");
  settle();
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: done"}));
}

// A recognizer may still deliver after its engine is gone. Such a result must neither keep the
// engine alive nor reach the reports.
TEST_F(RecognizerDictationTest, ResultsForAReleasedEngineAreIgnored) {
  start(MicrophoneSource{});
  // Taken before the reset, so that the late result goes to the task the released engine had
  // started.
  auto& released = task();
  std::weak_ptr<dictation::RecognizerDictation> watched = engine;
  engine.reset();
  EXPECT_TRUE(watched.expired()) << "the result handler holds the engine weakly";
  released.final("late");
  settle();
  EXPECT_TRUE(reports.all().empty());
}

}  // namespace

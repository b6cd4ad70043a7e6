/*
 * Checks how a dictation engine starts: in what order it sets up the speech service and audio
 * capture, and what remains when a step fails. The checks pin the order down as language support,
 * model installation, analyzer and results task, then either a file handed to the analyzer or
 * microphone capture followed by the analyzer's input sequence. Call counts on the fakes show how
 * far a start got, and cancel takes down what it left. The last tests push captured buffers
 * through the tap and read what reaches the analyzer after mixing and conversion.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dictation/dictation_failure.h"
#include "dictation/engines/audio_format.h"
#include "platform/error.h"
#include "tests/engines/analyzer_fixture.h"

namespace {

using dictation::FileSource;
using dictation::MicrophoneSource;
using engine_tests::AnalyzerDictationTest;
using engine_tests::kModelFormat;
using engine_tests::kSpeechFile;
using engine_tests::Spawned;
using platform::AudioFormat;
using platform::CommonFormat;
using platform::ConverterInputStatus;

// The first sample of each input the analyzer has been handed so far.
std::vector<float> firstSamples(platform::AnalyzerInputSequence& sequence, std::size_t count) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < count; ++i) {
    auto input = sequence.next();
    // A sequence that has ended gives no input, so the result can be shorter than count.
    if (!input) break;
    // One sample can stand for the buffer because the caller fills each buffer with a single
    // value. The buffer must hold float samples and at least one frame.
    samples.push_back(input->buffer->floatChannelData()[0][0]);
  }
  return samples;
}

// The expected number of locale queries tells the two refusals apart, since both throw the same
// message.
struct Unsupported {
  const char* name;
  bool transcriberAvailable;
  int localeQueries;
};

class AnalyzerUnsupportedTest : public AnalyzerDictationTest,
                                public ::testing::WithParamInterface<Unsupported> {};

TEST_P(AnalyzerUnsupportedTest, RefusesBeforeAnythingElse) {
  platform.analyzers.transcriberAvailable = GetParam().transcriberAvailable;
  // The setup supports en-US alone, so fr-FR has no equivalent. An unavailable transcriber is
  // noticed first, with 0 locale queries; an available one costs 1 query before the refusal.
  engine = makeEngine("fr-FR");
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<dictation::DictationFailure>());
  EXPECT_EQ(started.failure(), "This language isn't supported.");
  EXPECT_EQ(platform.analyzers.supportedLocaleQueries, GetParam().localeQueries);
  EXPECT_TRUE(platform.analyzers.transcribers.empty());
  EXPECT_EQ(platform.analyzers.analyzersMade, 0);
  EXPECT_EQ(audio->tapInstalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyzerUnsupportedTest,
                         ::testing::Values(Unsupported{"TranscriberUnavailable", false, 0},
                                           Unsupported{"NoEquivalentLocale", true, 1}),
                         engine_tests::RowName());

TEST_F(AnalyzerDictationTest, TranscriberServesTheSupportedEquivalentLocale) {
  // Maps the requested spelling to the locale the service offers. The transcriber must be made
  // with the mapped "en-US", not with the "en_US" the engine was given.
  platform.analyzers.supported = {{"en_US", {"en-US"}}};
  engine = makeEngine("en_US");
  start(FileSource{kSpeechFile});
  EXPECT_EQ(transcriber().locale, platform::Locale{"en-US"});
}

TEST_F(AnalyzerDictationTest, MissingModelIsInstalledBeforeStartGoesOn) {
  auto installation = std::make_shared<fakes::FakeInstallationRequest>();
  // Holds the download open until finishDownload, so the state in the middle of start can be
  // examined.
  installation->waitForTest = true;
  platform.analyzers.installation = installation;
  // Spawned by hand because startWith waits for start to end, which can't happen before the
  // download is released. The wrapper completes turns the void operation into a bool one, as
  // Spawned stores a value of its type.
  Spawned<bool> started(runtime, engine_tests::completes(engine->start(MicrophoneSource{})));
  ASSERT_TRUE(runtime.runUntil([&] { return installation->downloadWaiting(); }));
  EXPECT_FALSE(started.done());
  // The analyzer must not be made before the model is there; the count goes from 0 to 1 once the
  // download finishes.
  EXPECT_EQ(platform.analyzers.analyzersMade, 0);

  installation->finishDownload();
  ASSERT_TRUE(started.finish());
  EXPECT_EQ(started.failure(), "");
  EXPECT_EQ(platform.analyzers.analyzersMade, 1);
  EXPECT_EQ(installation->downloads.load(), 1);
}

// Chooses the failing step: asking for the installation, or the download that follows.
struct InstallFailure {
  const char* name;
  bool requestFails;
};

class AnalyzerInstallFailureTest : public AnalyzerDictationTest,
                                   public ::testing::WithParamInterface<InstallFailure> {};

TEST_P(AnalyzerInstallFailureTest, EndsStartWithThePlatformErrorAndNothingSet) {
  const std::string message = "The language model couldn’t be downloaded.";
  if (GetParam().requestFails) {
    platform.analyzers.installationRequestError = platform::PlatformError(message);
  } else {
    platform.analyzers.installation = std::make_shared<fakes::FakeInstallationRequest>();
    platform.analyzers.installation->outcome = platform::PlatformError(message);
  }
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<platform::PlatformError>());
  EXPECT_EQ(started.failure(), message);
  EXPECT_EQ(platform.analyzers.analyzersMade, 0);
  // The transcriber already exists at this point, as the installation comes after it, but nobody
  // has asked it for results.
  EXPECT_EQ(transcriber().requests.load(), 0) << "no results task";

  // Nothing to finish: stop returns at once without touching an analyzer.
  engine->cancel();
  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  EXPECT_EQ(stopped.value(), "");
  EXPECT_EQ(analyzer().finalizeCalls.load(), 0);
  EXPECT_EQ(audio->stopCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyzerInstallFailureTest,
                         ::testing::Values(InstallFailure{"RequestFails", true},
                                           InstallFailure{"DownloadFails", false}),
                         engine_tests::RowName());

// A file skips capture altogether: the analyzer receives the very file object the platform opened,
// with no input sequence, tap or audio engine start.
TEST_F(AnalyzerDictationTest, FileGoesStraightToTheAnalyzer) {
  start(FileSource{kSpeechFile});
  EXPECT_EQ(analyzer().startedFile, platform.audio.files[kSpeechFile]);
  EXPECT_EQ(analyzer().startedSequence, nullptr);
  EXPECT_EQ(audio->tapInstalls, 0);
  EXPECT_EQ(audio->startCalls, 0);
  EXPECT_TRUE(waitForRequests(1)) << "the results task runs";
}

// An empty analyzerError leaves the analyzer willing to start, so that row fails earlier, when the
// platform opens a path it has no file for.
struct FileFailure {
  const char* name;
  std::string file;
  std::optional<platform::PlatformError> analyzerError;
  std::string message;
};

class AnalyzerFileFailureTest : public AnalyzerDictationTest,
                                public ::testing::WithParamInterface<FileFailure> {};

TEST_P(AnalyzerFileFailureTest, PassesThePlatformErrorThrough) {
  analyzer().startError = GetParam().analyzerError;
  auto started = startWith(FileSource{GetParam().file});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<platform::PlatformError>());
  EXPECT_EQ(started.failure(), GetParam().message);
  // Unlike a failed installation, these failures come after the analyzer is made and the results
  // task is launched, so there is something for cancel to wind down.
  EXPECT_EQ(platform.analyzers.analyzersMade, 1);
  EXPECT_TRUE(waitForRequests(1)) << "the results task was launched";
  engine->cancel();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzerFileFailureTest,
    ::testing::Values(FileFailure{"FileCannotBeOpened", "/missing.wav", std::nullopt,
                                  "The file “/missing.wav” couldn’t be opened."},
                      FileFailure{"AnalyzerRefusesTheFile", kSpeechFile,
                                  platform::PlatformError("The audio file format isn’t supported."),
                                  "The audio file format isn’t supported."}),
    engine_tests::RowName());

TEST_F(AnalyzerDictationTest, NoAnalyzerFormatRefusesTheMicrophone) {
  // Without a format to convert to, capture can't be set up, so start must refuse before it
  // installs a tap or hands over a sequence.
  analyzer().bestFormat.reset();
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<dictation::DictationFailure>());
  EXPECT_EQ(started.failure(), "No audio format the speech model accepts.");
  EXPECT_EQ(audio->tapInstalls, 0);
  EXPECT_EQ(analyzer().startedSequence, nullptr);
  EXPECT_TRUE(waitForRequests(1)) << "the results task was launched";
}

TEST_F(AnalyzerDictationTest, NoMicrophoneRefusesWithoutTapOrConverter) {
  // A sample rate of 0 is what marks the missing microphone; the two channels don't matter. The
  // rate is checked before a converter is made for it.
  audio->deviceFormat = {CommonFormat::pcmFloat32, 0, 2, false};
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<dictation::DictationFailure>());
  EXPECT_EQ(started.failure(), "No microphone found.");
  EXPECT_EQ(audio->tapInstalls, 0);
  EXPECT_EQ(audio->startCalls, 0);
  EXPECT_TRUE(platform.audio.converters.empty());
  EXPECT_EQ(analyzer().startedSequence, nullptr);

  // No tap was installed and the audio engine was not started, so cancel must leave both alone.
  engine->cancel();
  EXPECT_EQ(audio->tapRemovals, 0);
  EXPECT_EQ(audio->stopCalls, 0);
}

// Start installs the tap and prepares the audio engine before starting it, and does not undo them
// when that fails. A caller has to cancel after a failed start to release the device.
TEST_F(AnalyzerDictationTest, AudioEngineStartFailureLeavesTheTapForCancel) {
  audio->startError = platform::PlatformError("The capture device is busy.");
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_TRUE(started.threw<platform::PlatformError>());
  EXPECT_EQ(started.failure(), "The capture device is busy.");
  EXPECT_TRUE(audio->tapInstalled());
  EXPECT_EQ(audio->prepareCalls, 1);
  // The analyzer gets its input sequence after capture is running, so a busy device keeps it from
  // being started.
  EXPECT_EQ(analyzer().startedSequence, nullptr);

  engine->cancel();
  EXPECT_FALSE(audio->tapInstalled());
  EXPECT_EQ(audio->stopCalls, 1);
  // The analyzer is cancelled in the background, hence the wait, while the tap and the audio
  // engine are checked straight after cancel.
  EXPECT_TRUE(runtime.runUntil([&] { return analyzer().cancelCalls == 1; }));
}

TEST_F(AnalyzerDictationTest, AnalyzerRefusingTheInputLeavesCaptureForCancel) {
  analyzer().startError = platform::PlatformError("The analyzer is already running.");
  auto started = startWith(MicrophoneSource{});
  ASSERT_TRUE(started.done());
  EXPECT_EQ(started.failure(), "The analyzer is already running.");
  // Capture was already running when the analyzer refused, so cancel has to remove the tap here as
  // well.
  EXPECT_EQ(audio->startCalls, 1);
  engine->cancel();
  EXPECT_FALSE(audio->tapInstalled());
}

TEST_F(AnalyzerDictationTest, DeviceInTheModelFormatNeedsNoConverter) {
  start(MicrophoneSource{});
  EXPECT_TRUE(platform.audio.converters.empty());
  EXPECT_EQ(audio->tapBufferSize, 4096u);
  EXPECT_EQ(audio->tapFormat, kModelFormat);

  // A ramp gives every frame its own value, so a shifted, repeated or lost frame would show.
  // Dividing by 4096, a power of two, is exact in float, which allows the comparison below to be
  // exact.
  ASSERT_TRUE(audio->capture(fakes::floatBuffer(16000, 1, 4096, [](std::uint32_t, std::uint32_t i) {
    return static_cast<float>(i) / 4096.0f;
  })));
  auto input = analyzer().startedSequence->next();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->buffer->format(), kModelFormat);
  ASSERT_EQ(input->buffer->frameLength(), 4096u);
  for (std::uint32_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(input->buffer->floatChannelData()[0][i], static_cast<float>(i) / 4096.0f);
  }
}

TEST_F(AnalyzerDictationTest, StereoAtThreeTimesTheRateIsMixedThenConverted) {
  // Differs from the model format in both rate and channel count, so a buffer needs mixing to mono
  // and then resampling.
  const AudioFormat device{CommonFormat::pcmFloat32, 48000, 2, false};
  audio->deviceFormat = device;
  start(MicrophoneSource{});
  EXPECT_EQ(audio->tapFormat, device);
  ASSERT_EQ(platform.audio.converters.size(), 1u);
  auto& converter = *platform.audio.converters.front();
  EXPECT_EQ(converter.primeMethod, platform::ConverterPrimeMethod::none);

  ASSERT_TRUE(audio->capture(fakes::floatBuffer(
      48000, 2, 4096, [](std::uint32_t c, std::uint32_t) { return c == 0 ? 1.0f : 0.5f; })));
  auto input = analyzer().startedSequence->next();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->buffer->format(), kModelFormat);
  // 4096 frames at 48000 Hz make 4096 / 3 = 1365.33 frames at 16000 Hz. The converter fills 1365
  // of them, and the capacity of 1367 leaves room for rounding.
  EXPECT_EQ(input->buffer->frameCapacity(), 1367u);
  EXPECT_EQ(input->buffer->frameLength(), 1365u);
  // The mix is the mean of the channels: (1.0 + 0.5) / 2 = 0.75.
  EXPECT_FLOAT_EQ(input->buffer->floatChannelData()[0][0], 0.75f);
  // The captured buffer is supplied once and later requests get noDataNow, so the same samples are
  // not converted twice.
  EXPECT_EQ(converter.inputStatuses,
            (std::vector<ConverterInputStatus>{ConverterInputStatus::haveData,
                                               ConverterInputStatus::noDataNow,
                                               ConverterInputStatus::noDataNow}));
}

TEST_F(AnalyzerDictationTest, ConverterErrorDropsThatBufferOnly) {
  audio->deviceFormat = {CommonFormat::pcmFloat32, 44100, 1, false};
  start(MicrophoneSource{});
  ASSERT_EQ(platform.audio.converters.size(), 1u);
  // Calls are counted from zero, so 1 makes the second conversion fail, the one for 0.2.
  platform.audio.converters.front()->failingCalls = {1};

  for (float value : {0.1f, 0.2f, 0.3f}) {
    ASSERT_TRUE(audio->capture(fakes::floatBuffer(
        44100, 1, 4096, [value](std::uint32_t, std::uint32_t) { return value; })));
  }
  // The mixer can't take 16-bit integer samples, so this buffer is dropped ahead of the converter:
  // four captures, three conversions. The 4096 passed here is capacity, and the frame length is
  // set separately.
  auto integers = platform::PcmBuffer::make({CommonFormat::pcmInt16, 44100, 1, false}, 4096);
  integers->setFrameLength(4096);
  ASSERT_TRUE(audio->capture(integers));
  EXPECT_EQ(platform.audio.converters.front()->calls, 3) << "a buffer that cannot be mixed never "
                                                            "reaches the converter";

  // Cancel ends the sequence, so the request for four inputs below stops after the two that got
  // through, 0.1 and 0.3, still in order.
  engine->cancel();
  EXPECT_EQ(firstSamples(*analyzer().startedSequence, 4), (std::vector<float>{0.1f, 0.3f}));
}

// When the platform offers no converter, start still succeeds. Buffers are mixed to mono but keep
// the device's rate of 44100 Hz instead of the model's 16000 Hz.
TEST_F(AnalyzerDictationTest, NoConverterPassesMonoBuffersUnconverted) {
  platform.audio.convertersAvailable = false;
  audio->deviceFormat = {CommonFormat::pcmFloat32, 44100, 2, false};
  start(MicrophoneSource{});
  ASSERT_TRUE(audio->capture(fakes::floatBuffer(
      44100, 2, 512, [](std::uint32_t c, std::uint32_t) { return c == 0 ? 0.5f : -0.25f; })));
  auto input = analyzer().startedSequence->next();
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->buffer->format(), dictation::monoFormat(audio->deviceFormat));
  // The mean of the two channels again: (0.5 - 0.25) / 2 = 0.125.
  EXPECT_FLOAT_EQ(input->buffer->floatChannelData()[0][0], 0.125f);
}

}  // namespace

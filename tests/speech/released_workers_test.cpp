// Letting go of a recognition task or an analyzer never waits for its workers, even while
// they are stuck where nothing can interrupt them, and nothing reaches the caller afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/linux/speech/analyzer/analyzer_service.h"
#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/recognizer/recognizer_service.h"
#include "platform/linux/speech/whisper/utterance_decoder.h"
#include "speech_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace platform;
using platform::linux_backend::LinuxSpeechAnalyzerService;
using platform::linux_backend::LinuxSpeechRecognizerService;
using platform::linux_backend::SpeechModelRegistry;

// Loading the model and reading the first block can take long on a slow machine; only a
// worker that never gets there fails the test.
constexpr auto kReachesTheFile = 120s;

// An audio file whose first read blocks until release(): the worker reading it is held
// there, past the model load, for as long as the test wants. It then ends empty.
class GatedFile : public AudioFile {
 public:
  AudioFormat processingFormat() const override {
    return AudioFormat{CommonFormat::pcmFloat32, 16000, 1, false};
  }
  std::int64_t length() const override { return 16000; }
  void read(PcmBuffer& buffer) override {
    if (!entered_.exchange(true)) reached_.set_value();
    released_.wait();
    buffer.setFrameLength(0);
  }

  bool waitUntilReached() {
    return reachedFuture_.wait_for(kReachesTheFile) == std::future_status::ready;
  }
  void release() {
    if (!releasedOnce_.exchange(true)) release_.set_value();
  }

 private:
  std::atomic<bool> entered_{false};
  std::promise<void> reached_;
  std::future<void> reachedFuture_ = reached_.get_future();
  std::atomic<bool> releasedOnce_{false};
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
};

std::shared_ptr<const SpeechModelRegistry> installedModels() {
  return std::make_shared<SpeechModelRegistry>(linux_backend::defaultModelDirectory());
}

// Waits for whatever the workers hold to be let go: they have ended.
void waitUntilGone(const std::weak_ptr<const void>& held) {
  while (!held.expired()) std::this_thread::sleep_for(10ms);
}

TEST(ReleasedWorkers, ARecognitionTaskIsLetGoOfWhileItsWorkerIsHeldAndNeverCallsBack) {
  auto file = std::make_shared<GatedFile>();
  LinuxSpeechRecognizerService service(installedModels(), linux_backend::pocketsphinxDecoders(),
                                       speech_test::realAudio());
  auto recognizer = service.makeRecognizer(Locale{"en-US"});
  ASSERT_TRUE(recognizer);
  auto request = service.makeUrlRequest("held.wav");
  request->readOpenedFile(file);
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<const void> handlerState = alive;
  auto task = recognizer->recognitionTask(
      request,
      [calls, alive](std::optional<RecognitionResult>, std::optional<PlatformError>) { ++*calls; });
  alive.reset();
  request.reset();
  ASSERT_TRUE(file->waitUntilReached()) << "the worker never read the file";

  // Would never return if it waited for the worker: nothing lets the read go on before.
  task.reset();
  EXPECT_FALSE(handlerState.expired()) << "the worker is still held in the read";

  file->release();
  waitUntilGone(handlerState);
  EXPECT_EQ(calls->load(), 0);
}

TEST(ReleasedWorkers, AnAnalyzerIsLetGoOfWhileItsWorkerIsHeld) {
  auto file = std::make_shared<GatedFile>();
  // A model that decodes nothing: the worker is held in the file's read before any decode.
  struct SilentDecoder : linux_backend::UtteranceDecoder {
    std::optional<std::string> decode(std::span<const float>, linux_backend::DecodePass,
                                      const std::function<bool()>&) override {
      return std::string();
    }
  };
  LinuxSpeechAnalyzerService service(
      {[](const linux_backend::WhisperModelSpec&) {
         return std::optional<std::filesystem::path>("model.bin");
       },
       [](const linux_backend::WhisperModelSpec&) { return std::filesystem::path("model.bin"); }},
      [](const std::filesystem::path&, const std::string&) {
        return std::make_unique<SilentDecoder>();
      },
      "tiny");
  auto module =
      service.makeTranscriber(Locale{"en-US"}, TranscriberPreset::progressiveTranscription);
  std::weak_ptr<const void> workerState = module;
  auto analyzer = service.makeAnalyzer({module});
  module.reset();
  auto startOutcomes = std::make_shared<std::atomic<int>>(0);
  analyzer->startFile(file, true,
                      [startOutcomes](std::optional<PlatformError>) { ++*startOutcomes; });
  ASSERT_TRUE(file->waitUntilReached()) << "the analyzer never read the file";

  // Would never return if it waited for the worker, which is held in the read.
  analyzer.reset();
  EXPECT_FALSE(workerState.expired()) << "the worker is still held";

  file->release();
  waitUntilGone(workerState);
  EXPECT_EQ(startOutcomes->load(), 1) << "the start is answered once";
}

}  // namespace

// Letting go of a recognition task or an analyzer never waits for its workers, even while
// they are stuck loading the model, and nothing reaches the caller afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/analyzer_input.h"
#include "platform/linux/speech/analyzer_service.h"
#include "platform/linux/speech/recognizer_service.h"
#include "platform/linux/speech/speech_models.h"
#include "speech_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace platform;
using platform::linux_backend::LinuxSpeechAnalyzerService;
using platform::linux_backend::LinuxSpeechRecognizerService;
using platform::linux_backend::SpeechModelRegistry;
namespace fs = std::filesystem;

// A model folder holding the installed en-US model as links, except its dictionary, which is
// a named pipe: whoever loads the model waits on it until release().
class HeldModels {
 public:
  HeldModels() {
    char pattern[] = "/tmp/larkspire-held-models-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    const fs::path installed = fs::path(linux_backend::defaultModelDirectory()) / "en-us";
    fs::create_directory(folder_ / "en-us");
    for (const char* name : {"en-us", "en-us.lm.bin"}) {
      fs::create_symlink(installed / name, folder_ / "en-us" / name);
    }
    dictionary_ = folder_ / "en-us" / "cmudict-en-us.dict";
    if (::mkfifo(dictionary_.c_str(), 0600) != 0) throw std::runtime_error("no named pipe");
    fs::create_symlink(installed / "cmudict-en-us.dict", folder_ / "real.dict");
  }
  ~HeldModels() {
    release();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::shared_ptr<const SpeechModelRegistry> registry() const {
    return std::make_shared<SpeechModelRegistry>(folder_.string());
  }

  // Loads that wait on the pipe read an empty dictionary and go on (or fail); later ones
  // find the real dictionary in its place.
  void release() {
    if (released_) return;
    released_ = true;
    // Opening a pipe for reading and writing never blocks, and ends every reader's wait to
    // open it; closing it ends their reading.
    const int end = ::open(dictionary_.c_str(), O_RDWR);
    fs::rename(folder_ / "real.dict", dictionary_);
    if (end >= 0) ::close(end);
  }

 private:
  fs::path folder_;
  fs::path dictionary_;
  bool released_ = false;
};

// Waits for whatever the workers hold to be let go: they have ended.
void waitUntilGone(const std::weak_ptr<const void>& held) {
  while (!held.expired()) std::this_thread::sleep_for(10ms);
}

TEST(ReleasedWorkers, ARecognitionTaskIsLetGoOfWhileItsModelLoadsAndNeverCallsBack) {
  HeldModels held;
  LinuxSpeechRecognizerService service(held.registry(), speech_test::realAudio());
  auto recognizer = service.makeRecognizer(Locale{"en-US"});
  ASSERT_TRUE(recognizer);
  auto request = service.makeAudioBufferRequest();
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<const void> handlerState = alive;
  auto task = recognizer->recognitionTask(
      request,
      [calls, alive](std::optional<RecognitionResult>, std::optional<PlatformError>) { ++*calls; });
  alive.reset();
  request->endAudio();

  // Would never return if it waited for the worker: nothing lets the load go on before.
  task.reset();
  EXPECT_FALSE(handlerState.expired()) << "the worker is still held in loading";

  held.release();
  waitUntilGone(handlerState);
  EXPECT_EQ(calls->load(), 0);
}

TEST(ReleasedWorkers, AnAnalyzerIsLetGoOfWhileItsModelsLoad) {
  HeldModels held;
  LinuxSpeechAnalyzerService service(held.registry());
  auto module =
      service.makeTranscriber(Locale{"en-US"}, TranscriberPreset::progressiveTranscription);
  std::weak_ptr<const void> workerState = module;
  auto analyzer = service.makeAnalyzer({module});
  module.reset();
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  auto startOutcomes = std::make_shared<std::atomic<int>>(0);
  analyzer->startSequence(sequence,
                          [startOutcomes](std::optional<PlatformError>) { ++*startOutcomes; });
  sequence->finish();

  // Would never return if it waited for the workers: both wait on the dictionary.
  analyzer.reset();
  EXPECT_FALSE(workerState.expired()) << "the workers are still held in loading";

  held.release();
  waitUntilGone(workerState);
  EXPECT_EQ(startOutcomes->load(), 1) << "the start is still answered once";
}

}  // namespace

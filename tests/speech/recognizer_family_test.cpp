// The recognizer family's threading shell over the speech core, against scripted decoders:
// results as they come, the end of the audio, failures on cue, and cancellation.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/speech/recognizer/prompt_threads.h"
#include "platform/linux/speech/recognizer/recognition_task.h"
#include "scripted_decoder.h"
#include "stub_next_word_model.h"
#include "tests/fakes/fake_audio.h"

namespace platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using speech_test::ScriptedAudioFile;
using speech_test::ScriptedDecoder;

const std::string kScript = "the weather is nice today / please call me";

// Everything a task hands its handler, in order.
class ResultLog {
 public:
  RecognitionResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<PlatformError> error) {
      std::lock_guard lock(mutex_);
      if (result) results_.push_back(*result);
      if (error) errors_.push_back(error->localizedDescription());
      changed_.notify_all();
    };
  }
  // A final result or an error; the bound only keeps a broken task from hanging the suite.
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 90s, [this] {
      return !errors_.empty() || (!results_.empty() && results_.back().isFinal);
    });
  }
  std::vector<RecognitionResult> results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecognitionResult> results_;
  std::vector<std::string> errors_;
};

class RecognizerFamily : public ::testing::Test {
 protected:
  // What loading decoders does, shared with the workers, which may load after the test.
  struct Loading {
    std::mutex mutex;
    std::optional<PlatformError> failure;
    int loads = 0;
    std::vector<SearchDepth> depths;
  };

  RecognizerFamily() {
    auto model = std::make_shared<speech_test::StubNextWordModel>();
    model->endAfter = {{"today", -0.3}};
    model->startWith = {{"please", -0.3}};
    model_ = model;
  }

  std::shared_ptr<RecognitionTask> recognize(std::optional<PocketsphinxRequest> request,
                                             ResultLog& log) {
    DecoderFactory decoders = [model = model_, loading = loading_](const SpeechModel&,
                                                                   SearchDepth search) {
      std::lock_guard lock(loading->mutex);
      ++loading->loads;
      loading->depths.push_back(search);
      if (loading->failure) throw *loading->failure;
      return std::make_unique<ScriptedDecoder>(model);
    };
    return std::make_shared<PocketsphinxRecognitionTask>(
        SpeechModel{{"en-US"}, "", "", ""}, decoders, audio_, std::move(request), log.handler());
  }

  std::shared_ptr<PocketsphinxUrlRequest> fileRequest(std::shared_ptr<AudioFile> file) {
    auto request = requests_.makeUrlRequest("speech.wav");
    request->readOpenedFile(std::move(file));
    return request;
  }

  int loads() {
    std::lock_guard lock(loading_->mutex);
    return loading_->loads;
  }

  std::vector<SearchDepth> depths() {
    std::lock_guard lock(loading_->mutex);
    return loading_->depths;
  }

  void failLoading(std::optional<PlatformError> failure) {
    std::lock_guard lock(loading_->mutex);
    loading_->failure = std::move(failure);
  }

  std::shared_ptr<const speech_test::StubNextWordModel> model_;
  std::shared_ptr<Loading> loading_ = std::make_shared<Loading>();
  fakes::FakeAudioServices audio_;
  RequestBook requests_;
};

TEST_F(RecognizerFamily, LiveBuffersGiveTheWholeTranscriptionSoFarThenAFinalResult) {
  auto request = requests_.makeBufferRequest();
  request->setAddsPunctuation(true);
  ResultLog log;
  auto task = recognize(request, log);
  const auto audio = speech_test::spokenBuffer(kScript, 44100, 1);
  for (std::uint32_t at = 0; at < audio->frameLength(); at += 4096) {
    const std::uint32_t count = std::min(4096u, audio->frameLength() - at);
    auto buffer = PcmBuffer::make(audio->format(), count);
    std::copy_n(audio->floatChannelData()[0] + at, count, buffer->floatChannelData()[0]);
    buffer->setFrameLength(count);
    request->appendAudioPcmBuffer(buffer);
  }
  request->endAudio();
  ASSERT_TRUE(log.waitForEnd());
  const auto results = log.results();
  EXPECT_TRUE(log.errors().empty());
  ASSERT_GE(results.size(), 2u);
  EXPECT_EQ(results.front().formattedString, "The");
  EXPECT_EQ(results.back().formattedString, "The weather is nice today. Please call me.");
  EXPECT_TRUE(results.back().isFinal);
  for (std::size_t i = 0; i + 1 < results.size(); ++i) {
    EXPECT_FALSE(results[i].isFinal);
    EXPECT_NE(results[i].formattedString, results[i + 1].formattedString) << "each one changes";
  }
}

TEST_F(RecognizerFamily, RequestOptionsChooseThePartialResultsAndTheMarks) {
  struct Case {
    bool partial;
    bool marks;
    const char* final;
  };
  for (const Case& c : {Case{false, false, "The weather is nice today please call me"},
                        Case{false, true, "The weather is nice today. Please call me."},
                        Case{true, false, "The weather is nice today please call me"}}) {
    auto request = fileRequest(std::make_shared<ScriptedAudioFile>(kScript));
    request->setShouldReportPartialResults(c.partial);
    request->setAddsPunctuation(c.marks);
    ResultLog log;
    auto task = recognize(request, log);
    ASSERT_TRUE(log.waitForEnd());
    const auto results = log.results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.size() > 1, c.partial) << c.final;
    EXPECT_EQ(results.back().formattedString, c.final);
  }
}

TEST_F(RecognizerFamily, AFileByPathIsOpenedBeforeTheModelLoads) {
  audio_.files["speech.wav"] = std::make_shared<ScriptedAudioFile>(kScript);
  ResultLog found;
  auto task = recognize(requests_.makeUrlRequest("speech.wav"), found);
  ASSERT_TRUE(found.waitForEnd());
  EXPECT_EQ(found.results().back().formattedString, "The weather is nice today please call me");

  ResultLog missing;
  const int loadsBefore = loads();
  auto failed = recognize(requests_.makeUrlRequest("missing.wav"), missing);
  ASSERT_TRUE(missing.waitForEnd());
  ASSERT_EQ(missing.errors().size(), 1u);
  EXPECT_NE(missing.errors()[0].find("missing.wav"), std::string::npos) << missing.errors()[0];
  EXPECT_TRUE(missing.results().empty());
  failed.reset();
  EXPECT_EQ(loads(), loadsBefore) << "no model is loaded for a file that can't be opened";
}

// Live audio is decoded as it comes and must be kept up with on a busy machine; a file may
// take its time, for every word the library's own search finds.
TEST_F(RecognizerFamily, LiveAudioIsSearchedBoundedAndAFileThoroughly) {
  auto live = requests_.makeBufferRequest();
  ResultLog heard;
  auto liveTask = recognize(live, heard);
  live->endAudio();
  ASSERT_TRUE(heard.waitForEnd());
  ResultLog read;
  auto fileTask = recognize(fileRequest(std::make_shared<ScriptedAudioFile>(kScript)), read);
  ASSERT_TRUE(read.waitForEnd());
  EXPECT_EQ(depths(), (std::vector<SearchDepth>{SearchDepth::bounded, SearchDepth::thorough}));
}

// The threads of this process named `name`, by their ids.
std::vector<pid_t> threadsNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* threads = opendir("/proc/self/task");
  if (!threads) return found;
  while (const dirent* entry = readdir(threads)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string threadName;
    if (std::getline(comm, threadName) && threadName == name)
      found.push_back(std::stoi(entry->d_name));
  }
  closedir(threads);
  return found;
}

// On a starved processor "stop" reached the final 0.1 to 0.9 s after the engine's wait ended,
// one long wake-up per thread it passed through: the threads that carry it ask for short
// slices, and those they start after it too, while the worker, which computes, keeps the
// scheduler's own.
TEST_F(RecognizerFamily, TheThreadsThatAnswerAskForShortSlicesAndTheWorkerDoesNot) {
  const auto before = linux_backend::sliceOf(gettid());
  if (!before || *before == std::chrono::nanoseconds(0)) {
    GTEST_SKIP() << "this kernel does not report a thread's slice";
  }
  auto live = requests_.makeBufferRequest();
  ResultLog heard;
  auto task = recognize(live, heard);
  // The worker sets its slice before it loads its decoder.
  for (int i = 0; i < 9000 && loads() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(loads(), 1);
  EXPECT_EQ(linux_backend::sliceOf(gettid()), linux_backend::kPromptSlice);
  std::optional<std::chrono::nanoseconds> started;
  std::thread([&] { started = linux_backend::sliceOf(gettid()); }).join();
  EXPECT_EQ(started, linux_backend::kPromptSlice);
  const auto workers = threadsNamed("recognizer");
  ASSERT_FALSE(workers.empty());
  for (pid_t worker : workers) {
    const auto slice = linux_backend::sliceOf(worker);
    ASSERT_TRUE(slice);
    EXPECT_GT(*slice, linux_backend::kPromptSlice);
  }
  live->endAudio();
  ASSERT_TRUE(heard.waitForEnd());
}

TEST_F(RecognizerFamily, FailuresEndTheTaskWithTheirSentence) {
  struct Case {
    const char* what;
    std::optional<PlatformError> loadFailure;
    int failAfterBlocks;
    bool ours;
    const char* error;
  };
  const Case cases[] = {
      {"the model fails to load", PlatformError("The speech model for en-US couldn't be loaded."),
       -1, true, "The speech model for en-US couldn't be loaded."},
      {"the file fails while being read", std::nullopt, 3, true,
       "The audio file couldn't be read."},
      {"a request of another backend", std::nullopt, -1, false,
       "This recognition request can't be handled."},
  };
  for (const auto& c : cases) {
    failLoading(c.loadFailure);
    ResultLog log;
    auto request = fileRequest(std::make_shared<ScriptedAudioFile>(kScript, c.failAfterBlocks));
    auto task = recognize(c.ours ? std::optional<PocketsphinxRequest>(request) : std::nullopt, log);
    ASSERT_TRUE(log.waitForEnd()) << c.what;
    EXPECT_EQ(log.errors(), std::vector<std::string>{c.error}) << c.what;
    for (const auto& result : log.results()) EXPECT_FALSE(result.isFinal) << c.what;
  }
}

TEST_F(RecognizerFamily, CancelEndsATaskWaitingForLiveAudioAndNothingFollows) {
  auto request = requests_.makeBufferRequest();
  ResultLog log;
  auto task = recognize(request, log);
  request->appendAudioPcmBuffer(speech_test::spokenBuffer("hello", 16000, 1));
  task->cancel();
  const auto resultsAtCancel = log.results().size();
  task.reset();  // returns although endAudio never came
  request->appendAudioPcmBuffer(speech_test::spokenBuffer("the station", 16000, 1));
  request->endAudio();
  EXPECT_EQ(log.results().size(), resultsAtCancel);
  EXPECT_TRUE(log.errors().empty());
}

TEST(RequestBook, FindsTheRequestsItMadeByKindAndNoOthers) {
  RequestBook book;
  auto buffers = book.makeBufferRequest();
  auto file = book.makeUrlRequest("speech.wav");
  const auto foundBuffers = book.find(buffers.get());
  ASSERT_TRUE(foundBuffers);
  EXPECT_EQ(std::get<std::shared_ptr<PocketsphinxBufferRequest>>(*foundBuffers), buffers);
  const auto foundFile = book.find(file.get());
  ASSERT_TRUE(foundFile);
  EXPECT_EQ(std::get<std::shared_ptr<PocketsphinxUrlRequest>>(*foundFile), file);

  PocketsphinxUrlRequest stranger("speech.wav");
  EXPECT_FALSE(book.find(&stranger)) << "not made by the book";
  auto released = book.makeBufferRequest();
  const RecognitionRequest* gone = released.get();
  released.reset();
  EXPECT_FALSE(book.find(gone)) << "let go of by everyone";
}

}  // namespace
}  // namespace platform::linux_backend

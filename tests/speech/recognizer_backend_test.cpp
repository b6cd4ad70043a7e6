#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/recognizer/recognizer_service.h"
#include "speech_test_support.h"

namespace {

using namespace std::chrono_literals;
using namespace platform;
using platform::linux_backend::LinuxSpeechRecognizerService;
using platform::linux_backend::SpeechModelRegistry;
using speech_test::audioPath;
using speech_test::referenceText;
using speech_test::wordErrorRate;

// Everything a task hands its handler, in order.
class ResultLog {
 public:
  RecognitionResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, std::optional<PlatformError> error) {
      std::lock_guard lock(mutex_);
      if (result) results_.push_back(*result);
      if (error) errors_.push_back(error->localizedDescription());
      ++calls_;
      changed_.notify_all();
    };
  }

  // Waits for a final result or an error; a generous bound keeps a broken task from hanging
  // the suite.
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 90s, [this] {
      return !errors_.empty() || (!results_.empty() && results_.back().isFinal);
    });
  }

  bool waitForResults(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 90s,
                             [&] { return results_.size() >= count || !errors_.empty(); });
  }

  std::vector<RecognitionResult> results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecognitionResult> results_;
  std::vector<std::string> errors_;
  int calls_ = 0;
};

class RecognizerBackend : public ::testing::Test {
 protected:
  RecognizerBackend()
      : service_(
            std::make_shared<SpeechModelRegistry>(platform::linux_backend::defaultModelDirectory()),
            platform::linux_backend::pocketsphinxDecoders(), speech_test::realAudio()) {}

  std::shared_ptr<SpeechRecognizer> recognizer() {
    auto made = service_.makeRecognizer(Locale{"en-US"});
    EXPECT_TRUE(made);
    return made;
  }

  std::shared_ptr<RecognitionTask> transcribeFile(const std::string& path, ResultLog& log) {
    auto request = service_.makeUrlRequest(path);
    request->setShouldReportPartialResults(true);
    request->setRequiresOnDeviceRecognition(true);
    return recognizer()->recognitionTask(request, log.handler());
  }

  LinuxSpeechRecognizerService service_;
};

TEST_F(RecognizerBackend, ARecognizerExistsOnlyForAServedLocale) {
  for (const char* served : {"en-US", "en_US", "en-US-POSIX", "en"}) {
    auto made = service_.makeRecognizer(Locale{served});
    ASSERT_TRUE(made) << served;
    EXPECT_TRUE(made->isAvailable());
    EXPECT_TRUE(made->supportsOnDeviceRecognition());
  }
  for (const char* unserved : {"fr-FR", "xx-YY", ""}) {
    EXPECT_FALSE(service_.makeRecognizer(Locale{unserved})) << unserved;
  }
  EXPECT_EQ(service_.authorizationStatus(), SpeechRecognizerAuthorizationStatus::authorized);
}

// Narrow-band 8 kHz speech is left out: the live pass alone, like pocketsphinx_continuous on
// the same audio, misses most of its words (the analyzer's second pass finds them).
TEST_F(RecognizerBackend, FilesOfEveryFormatEndWithTheirWordsInAFinalResult) {
  for (const char* name :
       {"weather-16k-mono.wav", "station-44k-stereo.flac", "morning-48k-stereo.ogg",
        "sense_and_sensibility_01_austen_64kb-0880.wav"}) {
    ResultLog log;
    auto task = transcribeFile(audioPath(name), log);
    ASSERT_TRUE(log.waitForEnd()) << name;
    const auto results = log.results();
    EXPECT_TRUE(log.errors().empty()) << name;
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results.back().isFinal);
    // Only the last result is final.
    for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_FALSE(results[i].isFinal);
    EXPECT_LE(wordErrorRate(referenceText(name), results.back().formattedString), 0.3)
        << name << ": " << results.back().formattedString;
  }
}

TEST_F(RecognizerBackend, EveryResultIsTheWholeTranscriptionSoFarAndChangesEachTime) {
  ResultLog log;
  auto task = transcribeFile(audioPath("three-sentences-22k.wav"), log);
  ASSERT_TRUE(log.waitForEnd());
  const auto results = log.results();
  ASSERT_GE(results.size(), 3u);
  const std::string& final = results.back().formattedString;
  EXPECT_LE(wordErrorRate(referenceText("three-sentences-22k.wav"), final), 0.2) << final;
  // Once the first sentence has ended, every later result starts with it: finished
  // utterances stay in the transcription, joined by single spaces.
  const std::string first = final.substr(0, final.find(" please"));
  bool sawLaterSentence = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& text = results[i].formattedString;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_FALSE(text.empty());
    if (i > 0 && !results[i].isFinal) {
      EXPECT_NE(text, results[i - 1].formattedString);
    }
    if (text.find("please") != std::string::npos) {
      sawLaterSentence = true;
      EXPECT_EQ(text.rfind(first + " ", 0), 0u) << text;
    }
  }
  EXPECT_TRUE(sawLaterSentence);
}

TEST_F(RecognizerBackend, WithoutPartialResultsOnlyTheFinalOneComes) {
  ResultLog log;
  auto request = service_.makeUrlRequest(audioPath("weather-16k-mono.wav"));
  request->setShouldReportPartialResults(false);
  auto task = recognizer()->recognitionTask(request, log.handler());
  ASSERT_TRUE(log.waitForEnd());
  const auto results = log.results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].isFinal);
  // Without the punctuation option: capitals, no sentence marks.
  EXPECT_EQ(results[0].formattedString, "The weather is nice today");
}

TEST_F(RecognizerBackend, WithPunctuationSentencesEndWithMarksThatStay) {
  ResultLog log;
  auto request = service_.makeUrlRequest(audioPath("three-sentences-22k.wav"));
  request->setAddsPunctuation(true);
  auto task = recognizer()->recognitionTask(request, log.handler());
  ASSERT_TRUE(log.waitForEnd());
  const auto results = log.results();
  const std::string& final = results.back().formattedString;
  EXPECT_LE(wordErrorRate(referenceText("three-sentences-22k.wav"), final), 0.2) << final;
  // Three sentences with pauses between them.
  EXPECT_EQ(std::count(final.begin(), final.end(), '.'), 3) << final;
  EXPECT_TRUE(final.starts_with("The ")) << final;
  EXPECT_TRUE(final.ends_with(".")) << final;
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_TRUE(
        speech_test::keepsSentenceMarks(results[i - 1].formattedString, results[i].formattedString))
        << results[i - 1].formattedString << " | " << results[i].formattedString;
  }
}

TEST_F(RecognizerBackend, AFileThatCannotBeReadEndsWithAnErrorThatSaysWhy) {
  struct Case {
    std::string name;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{{"missing.wav", "doesn't exist"},
                                         {"not-audio.wav", "isn't an audio file"}}) {
    ResultLog log;
    auto task = transcribeFile(audioPath(c.name), log);
    ASSERT_TRUE(log.waitForEnd()) << c.name;
    EXPECT_TRUE(log.results().empty());
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(c.says), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(c.name), std::string::npos) << log.errors()[0];
  }
}

// Appends a file's first channel as mono buffers at its own rate, as the engine's tap does,
// from a capture thread of its own, then ends the audio.
void appendAsCaptured(const std::shared_ptr<AudioBufferRecognitionRequest>& request,
                      const std::string& name) {
  std::thread capture([&] {
    auto file = linux_backend::SndfileAudioFile::open(audioPath(name));
    const AudioFormat mono{CommonFormat::pcmFloat32, file->processingFormat().sampleRate, 1, false};
    auto read = PcmBuffer::make(file->processingFormat(), 4096);
    for (file->read(*read); read->frameLength() > 0; file->read(*read)) {
      auto buffer = PcmBuffer::make(mono, read->frameLength());
      for (std::uint32_t i = 0; i < read->frameLength(); ++i) {
        buffer->floatChannelData()[0][i] = read->floatChannelData()[0][i];
      }
      buffer->setFrameLength(read->frameLength());
      request->appendAudioPcmBuffer(buffer);
    }
    request->endAudio();
  });
  capture.join();
}

TEST_F(RecognizerBackend, AppendedBuffersAtAnyRateEndWithAFinalResultAfterEndAudio) {
  ResultLog log;
  auto request = service_.makeAudioBufferRequest();
  auto task = recognizer()->recognitionTask(request, log.handler());
  appendAsCaptured(request, "station-44k-stereo.flac");
  ASSERT_TRUE(log.waitForEnd());
  const auto results = log.results();
  ASSERT_FALSE(results.empty());
  EXPECT_TRUE(results.back().isFinal);
  EXPECT_LE(wordErrorRate(referenceText("station-44k-stereo.flac"), results.back().formattedString),
            0.2)
      << results.back().formattedString;
  // Audio after the end is ignored.
  request->appendAudioPcmBuffer(PcmBuffer::make({CommonFormat::pcmFloat32, 16000, 1, false}, 16));
}

// Other talkers behind the dictating one change the average spectrum the decoder hears, and
// it must follow that from the first words on: this passage is one utterance, and heard
// against the model's average talker until it ended, 11 of its 18 words were lost, from the
// file and live alike.
TEST_F(RecognizerBackend, BehindOtherTalkersTheTalkerIsHeardFromTheFirstWords) {
  const std::string name = "passage-babble15.wav";
  ResultLog fromFile;
  auto fileTask = transcribeFile(audioPath(name), fromFile);
  ResultLog live;
  auto request = service_.makeAudioBufferRequest();
  auto liveTask = recognizer()->recognitionTask(request, live.handler());
  appendAsCaptured(request, name);
  for (auto* log : {&fromFile, &live}) {
    ASSERT_TRUE(log->waitForEnd());
    EXPECT_TRUE(log->errors().empty());
    const auto results = log->results();
    ASSERT_FALSE(results.empty());
    EXPECT_LE(wordErrorRate(referenceText(name), results.back().formattedString), 0.5)
        << results.back().formattedString;
  }
}

// Lower-case words without their marks, as the bare tool writes them.
std::vector<std::string> lowerWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else if (c != '.' && c != '?' && c != ',') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return words;
}

// Under key clicks the bare tool (pocketsphinx_continuous, the same model) writes "after
// dinner we walk down to the river with the dog the letter was high after the start and two
// boys were thinking from the old stone bridge". A running mean that followed the clicks
// within the utterance made the recognizer write "fucking funny" there: every word it writes
// must be one the bare tool heard too.
TEST_F(RecognizerBackend, UnderTypingNoWordIsWrittenThatTheBareToolDoesNotHear) {
  const std::string bare =
      "after dinner we walk down to the river with the dog the letter was high after the start "
      "and two boys were thinking from the old stone bridge";
  ResultLog log;
  auto task = transcribeFile(audioPath("passage-typing15.wav"), log);
  ASSERT_TRUE(log.waitForEnd());
  ASSERT_TRUE(log.errors().empty());
  const auto results = log.results();
  ASSERT_FALSE(results.empty());
  const std::string written = results.back().formattedString;
  const auto bareWords = lowerWords(bare);
  for (const auto& word : lowerWords(written)) {
    EXPECT_NE(std::find(bareWords.begin(), bareWords.end(), word), bareWords.end())
        << word << " in " << written;
  }
}

TEST_F(RecognizerBackend, CancelStopsTheTaskAndNoResultFollowsIt) {
  ResultLog log;
  auto task = transcribeFile(audioPath("librivox-all.wav"), log);
  ASSERT_TRUE(log.waitForResults(1));
  task->cancel();
  const int callsAtCancel = log.calls();
  task.reset();  // waits for the worker
  EXPECT_EQ(log.calls(), callsAtCancel);
  // Thirty seconds of speech were not decoded to the end.
  for (const auto& result : log.results()) EXPECT_FALSE(result.isFinal);
  EXPECT_TRUE(log.errors().empty());
}

TEST_F(RecognizerBackend, CancelEndsATaskWaitingForLiveAudio) {
  ResultLog log;
  auto request = service_.makeAudioBufferRequest();
  auto task = recognizer()->recognitionTask(request, log.handler());
  task->cancel();
  task.reset();  // returns although endAudio never came
  request->endAudio();
  EXPECT_EQ(log.calls(), 0);
}

}  // namespace

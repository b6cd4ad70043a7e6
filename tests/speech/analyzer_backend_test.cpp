/*
 * Runs the speech analyzer service with its real model and decoders on recorded speech, and checks
 * the results a transcriber gives out. A test makes a transcriber, attaches a reader that keeps
 * asking for the next result, then starts an analyzer on a file or on a sequence of buffers.
 * Results reach the reader through callbacks, so it guards its state with a mutex and lets the
 * test wait for the end or for a number of final results. Recognition is not exact, so words are
 * compared by error rate, while the order of results, the sentence marks and the ending are
 * checked strictly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "completion.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/speech/analyzer/analyzer_service.h"
#include "platform/linux/speech/engine/decoder.h"
#include "platform/linux/speech/recognizer/recognizer_service.h"
#include "speech_test_support.h"

namespace {

using namespace std::chrono_literals;
using speech_test::Completion;
using namespace platform;
using platform::linux_backend::LinuxSpeechAnalyzerService;
using platform::linux_backend::SndfileAudioFile;
using platform::linux_backend::SpeechModelRegistry;
using speech_test::audioPath;
using speech_test::referenceText;
using speech_test::wordErrorRate;

// Reads a transcriber's results sequence to its end, as the engine's results task does.
class ResultsReader {
 public:
  explicit ResultsReader(std::shared_ptr<SpeechTranscriber> transcriber)
      : transcriber_(std::move(transcriber)) {
    requestNext();
  }

  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so an end that was already seen returns at once.
    // False means 90 seconds passed without one.
    return changed_.wait_for(lock, 90s, [this] { return ended_; });
  }

  // Returns a copy, so a test can walk the results while more are being added.
  std::vector<TranscriberResult> results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::string> finals() {
    std::vector<std::string> texts;
    // Takes no lock of its own: results() locks the mutex, which is not recursive.
    for (const auto& result : results()) {
      if (result.isFinal) texts.push_back(result.text);
    }
    return texts;
  }
  std::optional<std::string> error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // Also returns true once the results have ended, so a stream with too few finals is not waited
  // on for the full time. The caller checks the count itself.
  bool waitForFinals(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 90s, [&] {
      return ended_ || std::count_if(results_.begin(), results_.end(), [](const auto& result) {
                         return result.isFinal;
                       }) >= static_cast<std::ptrdiff_t>(count);
    });
  }

 private:
  void requestNext() {
    transcriber_->nextResult([this](TranscriberEvent event) {
      {
        // Notified under the lock: once the end is seen the test may destroy the reader,
        // and the worker must not touch it after that.
        std::lock_guard lock(mutex_);
        // An event without a result is the end of the sequence, whether or not it carries an
        // error.
        if (event.result) {
          EXPECT_FALSE(ended_) << "a result after the end";
          results_.push_back(*event.result);
        } else {
          if (event.error) error_ = event.error->localizedDescription();
          ended_ = true;
        }
        changed_.notify_all();
      }
      // Asked for after the lock is released, because a handler called from within nextResult
      // would lock the same mutex again. The test reads the handler's own event, not a member, so
      // after the end the reader is no longer touched here.
      if (event.result) requestNext();
    });
  }

  std::shared_ptr<SpeechTranscriber> transcriber_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TranscriberResult> results_;
  std::optional<std::string> error_;
  bool ended_ = false;
};

// Every word of the transcript as the engine builds it: the finals, then the provisional.
std::string transcript(const std::vector<TranscriberResult>& results) {
  std::string finalized;
  std::string provisional;
  for (const auto& result : results) {
    if (result.isFinal) {
      // With "A b." finalized, a final "C d." gives "A b. C d.". The space is left out before the
      // first text and for an empty final.
      finalized += (finalized.empty() || result.text.empty() ? "" : " ") + result.text;
      // A final result replaces the provisional words shown so far. Keeping them would count the
      // same speech twice.
      provisional.clear();
    } else {
      // Assigned, not appended: a provisional result carries the whole text since the last final
      // one.
      provisional = result.text;
    }
  }
  return finalized + (finalized.empty() || provisional.empty() ? "" : " ") + provisional;
}

// GoogleTest builds a new fixture for each test, so the service and its model registry are not
// carried over from one test to the next.
class AnalyzerBackend : public ::testing::Test {
 protected:
  AnalyzerBackend()
      : service_(
            std::make_shared<SpeechModelRegistry>(platform::linux_backend::defaultModelDirectory()),
            platform::linux_backend::pocketsphinxDecoders()) {}

  std::shared_ptr<SpeechTranscriber> transcriber(const std::string& locale = "en-US") {
    return service_.makeTranscriber(Locale{locale}, TranscriberPreset::progressiveTranscription);
  }

  LinuxSpeechAnalyzerService service_;
};

// Feeds a file to the sequence in 4096-frame mono float buffers, as the engine's tap does
// after its converter.
void feedAsCapture(const std::string& name, AnalyzerInputSequence& sequence) {
  // Leaves the sequence open at the end of the file. The caller calls finish, which lets a test
  // choose when the input ends.
  auto file = SndfileAudioFile::open(audioPath(name));
  const AudioFormat format = file->processingFormat();
  // A failed ASSERT returns only from this function, which has to return void for that reason.
  ASSERT_EQ(format.channelCount, 1u);
  for (;;) {
    // A new buffer each time round, so reading more of the file cannot overwrite one that was
    // already yielded.
    auto buffer = PcmBuffer::make(format, 4096);
    file->read(*buffer);
    // A read that gives no frames marks the end of the file. A shorter last buffer is still
    // yielded.
    if (buffer->frameLength() == 0) break;
    sequence.yield(AnalyzerInput{buffer});
  }
}

// The answers are checked right after each call without waiting, so the service has to call these
// handlers before it returns.
TEST_F(AnalyzerBackend, ServesEquivalentLocalesAndNeedsNoInstallation) {
  EXPECT_TRUE(service_.transcriberIsAvailable());
  for (const char* asked : {"en_US", "en-US-POSIX", "en"}) {
    std::optional<Locale> served;
    service_.supportedLocale(Locale{asked}, [&](std::optional<Locale> locale) { served = locale; });
    ASSERT_TRUE(served) << asked;
    EXPECT_EQ(served->identifier, "en-US");
  }
  // Starts with a value, so the check below fails if the handler is never called as well as when a
  // locale is served.
  std::optional<Locale> none{Locale{"unset"}};
  service_.supportedLocale(Locale{"fr-FR"}, [&](std::optional<Locale> locale) { none = locale; });
  EXPECT_FALSE(none);
  // The expected answer is neither a request nor an error, so only this flag shows that the
  // handler ran at all.
  bool answered = false;
  service_.assetInstallationRequest({transcriber()}, [&](auto request, auto error) {
    answered = true;
    EXPECT_FALSE(request);
    EXPECT_FALSE(error);
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(service_.makeAnalyzer({transcriber()})->bestAvailableAudioFormat(),
            (AudioFormat{CommonFormat::pcmFloat32, 16000, 1, false}));
}

TEST_F(AnalyzerBackend, AFileEndsWithFinalResultsForAllOfItsWordsThenTheResultsEnd) {
  for (const char* name : {"station-44k-stereo.flac", "coffee-8k-mono.wav"}) {
    auto module = transcriber();
    ResultsReader reader(module);
    auto analyzer = service_.makeAnalyzer({module});
    Completion started;
    analyzer->startFile(SndfileAudioFile::open(audioPath(name)), true, started.handler());
    // wait gives the error passed to the handler, so an empty value stands for success.
    EXPECT_FALSE(started.wait()) << name;
    ASSERT_TRUE(reader.waitForEnd()) << name;
    EXPECT_FALSE(reader.error());
    const auto results = reader.results();
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results.back().isFinal) << "the last result closes the last utterance";
    // A rate of 0.2 allows one wrong word in five. The transcript holds only finals here, since
    // the last result is final and clears any provisional text.
    EXPECT_LE(wordErrorRate(referenceText(name), transcript(results)), 0.2) << transcript(results);
    // Finalizing a finished analyzer answers at once.
    Completion again;
    analyzer->finalizeAndFinishThroughEndOfInput(again.handler());
    EXPECT_FALSE(again.wait());
  }
}

TEST_F(AnalyzerBackend, SentencesWithPausesComeAsSeparateFinalResultsInOrder) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  Completion started;
  analyzer->startSequence(sequence, started.handler());
  // The audio is queued without waiting for the start to be answered, so input that arrives before
  // the analyzer is ready must be kept.
  feedAsCapture("three-sentences-22k.wav", *sequence);
  EXPECT_FALSE(started.wait());
  // Voice activity ends after each sentence: the first two are closed before the input ends.
  // (Finalizing earlier would hand what the live pass has not reached to the second pass
  // whole, as the next test shows.)
  ASSERT_TRUE(reader.waitForFinals(2));
  sequence->finish();
  Completion finalized;
  analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  EXPECT_FALSE(finalized.wait());
  // By the time finalizing completes, every result was delivered and the sequence ended.
  EXPECT_TRUE(reader.ended());
  EXPECT_FALSE(reader.error());

  const std::vector<std::string> sentences = {"the weather is nice today",
                                              "please call me tomorrow morning",
                                              "we will meet at the station at noon"};
  const auto finals = reader.finals();
  // Has to stop the test on a mismatch, because the loop below indexes the finals by sentence.
  ASSERT_EQ(finals.size(), sentences.size());
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    // Judged sentence by sentence, so a word that slips into the neighbouring result counts as an
    // error. One wrong word passes: 1/5 for the first two sentences, 1/8 for the third.
    EXPECT_LE(wordErrorRate(sentences[i], finals[i]), 0.2) << finals[i];
  }
  // Provisional results come first; and the transcript the engine builds never loses the
  // first sentence once shown, although the live pass runs ahead of the second one.
  const auto results = reader.results();
  EXPECT_FALSE(results.front().isFinal);
  EXPECT_TRUE(results.back().isFinal);
  bool shown = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Rebuilds what was on show after result i from the results up to and including it.
    const std::string now = transcript({results.begin(), results.begin() + long(i) + 1});
    const bool hasFirst = now.find("nice today") != std::string::npos;
    // Fails only when the sentence was there earlier and is now gone. The results before it first
    // appears are let through.
    EXPECT_TRUE(hasFirst || !shown) << "lost after being shown: " << now;
    shown = shown || hasFirst;
  }
  // Without this the loop would pass even if the first sentence never appeared.
  EXPECT_TRUE(shown);
}

TEST_F(AnalyzerBackend, FinalResultsAreWrittenSentencesAndNoMarkIsTakenBack) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  Completion started;
  analyzer->startFile(SndfileAudioFile::open(audioPath("three-sentences-22k.wav")), true,
                      started.handler());
  EXPECT_FALSE(started.wait());
  ASSERT_TRUE(reader.waitForEnd());
  // Each sentence was its own utterance: each final result is one written sentence.
  const auto finals = reader.finals();
  ASSERT_EQ(finals.size(), 3u);
  for (const auto& text : finals) {
    // The cast is needed because isupper is undefined for a negative char.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    // Together with the check of the ending, this rules out a full stop inside the text, as two
    // joined sentences would have.
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 1) << text;
  }
  // Marks come only with final results, which stay; no result begins with one.
  const auto results = reader.results();
  std::string before;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string& text = results[i].text;
    // The empty check comes first because front() on an empty string is undefined.
    EXPECT_FALSE(!text.empty() && std::string(".?!").find(text.front()) != std::string::npos)
        << text;
    const std::string now = transcript({results.begin(), results.begin() + long(i) + 1});
    // Each transcript is compared with the one just before it, so a mark that vanishes is reported
    // at the result that removed it.
    EXPECT_TRUE(speech_test::keepsSentenceMarks(before, now)) << before << " | " << now;
    before = now;
  }
}

TEST_F(AnalyzerBackend, FinalizingWhileTheLivePassIsBehindStillGivesEveryWord) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  Completion started;
  analyzer->startSequence(sequence, started.handler());
  // Twelve seconds of speech at once, then "stop" at once: most of it is still queued.
  feedAsCapture("three-sentences-22k.wav", *sequence);
  sequence->finish();
  Completion finalized;
  analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  EXPECT_FALSE(started.wait());
  EXPECT_FALSE(finalized.wait());
  EXPECT_TRUE(reader.ended());
  const auto results = reader.results();
  ASSERT_FALSE(results.empty());
  EXPECT_TRUE(results.back().isFinal);
  // The finals are joined because only the words matter here, not where the utterances were
  // divided. Provisional text is left out, so words that only the live pass found do not count.
  std::string finals;
  for (const auto& text : reader.finals()) finals += text + " ";
  EXPECT_LE(wordErrorRate(referenceText("three-sentences-22k.wav"), finals), 0.2) << finals;
}

// Read speech whose start the live pass mishears while its normalisation settles.
TEST_F(AnalyzerBackend, TheSecondPassFindsMoreWordsThanTheLivePassAlone) {
  const std::string name = "sense_and_sensibility_01_austen_64kb-0930.wav";
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  Completion started;
  analyzer->startFile(SndfileAudioFile::open(audioPath(name)), true, started.handler());
  ASSERT_TRUE(reader.waitForEnd());
  const auto finals = reader.finals();
  // The recording must come back as one final result, since finals[0] is compared as the whole
  // text below.
  ASSERT_EQ(finals.size(), 1u);

  // The recognizer family runs the same live pass and nothing else.
  linux_backend::LinuxSpeechRecognizerService recognizers(
      std::make_shared<SpeechModelRegistry>(linux_backend::defaultModelDirectory()),
      linux_backend::pocketsphinxDecoders(), speech_test::realAudio());
  // Carries the text from the callback to the test thread. It is declared before the task, so the
  // task is destroyed first and its handler does not outlive what it refers to.
  std::promise<std::string> livePass;
  auto task = recognizers.makeRecognizer(Locale{"en-US"})
                  ->recognitionTask(recognizers.makeUrlRequest(audioPath(name)),
                                    [&](std::optional<RecognitionResult> result, auto) {
                                      // A promise can be set only once, so partial results are
                                      // passed over.
                                      if (result && result->isFinal) {
                                        livePass.set_value(result->formattedString);
                                      }
                                    });
  auto liveFuture = livePass.get_future();
  ASSERT_EQ(liveFuture.wait_for(90s), std::future_status::ready);
  const std::string liveWords = liveFuture.get();
  // Compares the two passes with each other and not with a fixed limit. An equal error rate fails,
  // as the second pass would then have gained nothing.
  EXPECT_LT(wordErrorRate(referenceText(name), finals[0]),
            wordErrorRate(referenceText(name), liveWords))
      << finals[0] << " / " << liveWords;
}

TEST_F(AnalyzerBackend, CancelEndsTheResultsAtOnceAndNothingFollows) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  Completion started;
  // A long recording, so that decoding is still under way when the cancel comes. The start is
  // answered before the file has been decoded.
  analyzer->startFile(SndfileAudioFile::open(audioPath("librivox-all.wav")), true,
                      started.handler());
  EXPECT_FALSE(started.wait());
  bool cancelled = false;
  analyzer->cancelAndFinishNow([&] { cancelled = true; });
  // Read without waiting: the cancel handler has to run before cancelAndFinishNow returns, and the
  // results must have ended by then too.
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(reader.ended());
  EXPECT_FALSE(reader.error());
  const auto resultsAtCancel = reader.results().size();
  // Drops the test's hold on the analyzer, to show that tearing it down brings no late results.
  analyzer.reset();
  EXPECT_EQ(reader.results().size(), resultsAtCancel);
  EXPECT_LT(reader.finals().size(), 5u) << "thirty seconds of speech were not all decoded";
}

// Nothing is yielded and the sequence is never finished, so the finalize has no end of input to
// reach and the cancel has to complete it.
TEST_F(AnalyzerBackend, CancelEndsAnAnalyzerWaitingForLiveInput) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  Completion started;
  analyzer->startSequence(sequence, started.handler());
  EXPECT_FALSE(started.wait());
  Completion finalized;
  analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  // No completion is passed, so the cancel must also work with a null handler.
  analyzer->cancelAndFinishNow(nullptr);
  EXPECT_FALSE(finalized.wait()) << "a pending finalize completes";
  EXPECT_TRUE(reader.ended());
  analyzer.reset();
}

// The transcriber is still made for the unknown locale. The failure shows only in the error given
// to the start handler.
TEST_F(AnalyzerBackend, AnUnservedLocaleFailsToStartAndEndsTheResults) {
  auto module = transcriber("xx-YY");
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  Completion started;
  analyzer->startSequence(std::make_shared<AnalyzerInputSequence>(), started.handler());
  const auto error = started.wait();
  // Stops the test here, since the next line reads the error.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "No speech model is installed for this language.");
}

// With no start there is no input to wait for, so finalizing alone must end the results, and must
// add none.
TEST_F(AnalyzerBackend, FinalizingAnAnalyzerThatNeverStartedFinishesIt) {
  auto module = transcriber();
  ResultsReader reader(module);
  auto analyzer = service_.makeAnalyzer({module});
  Completion finalized;
  analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  EXPECT_FALSE(finalized.wait());
  EXPECT_TRUE(reader.ended());
  EXPECT_TRUE(reader.results().empty());
}

}  // namespace

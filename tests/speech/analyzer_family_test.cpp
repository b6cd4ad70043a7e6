// The analyzer family's two passes over the speech core, against scripted decoders: the live
// pass's provisional words, the second pass's final ones, finalizing, and failures on cue.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "completion.h"
#include "platform/linux/speech/analyzer/analyzer.h"
#include "scripted_decoder.h"
#include "stub_next_word_model.h"

namespace platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using speech_test::Completion;
using speech_test::ScriptedAudioFile;
using speech_test::ScriptedDecoder;

const std::string kScript = "the weather is nice today / please call me at noon";

// Reads a transcriber's results to their end, as the engine's results task does. What it
// read is shared with the handler, which a released worker can still be running when the
// test ends.
class ResultsReader {
 public:
  explicit ResultsReader(std::shared_ptr<SpeechTranscriber> transcriber)
      : log_(std::make_shared<Log>()) {
    requestNext(log_, transcriber.get());
  }
  bool waitForEnd() {
    std::unique_lock lock(log_->mutex);
    return log_->changed.wait_for(lock, 90s, [this] { return log_->ended; });
  }
  bool ended() {
    std::lock_guard lock(log_->mutex);
    return log_->ended;
  }
  std::vector<TranscriberResult> results() {
    std::lock_guard lock(log_->mutex);
    return log_->results;
  }
  std::optional<std::string> error() {
    std::lock_guard lock(log_->mutex);
    return log_->error;
  }
  // Waits until a provisional result has this text; false if the results end first.
  bool waitForProvisional(const std::string& text) {
    std::unique_lock lock(log_->mutex);
    return log_->changed.wait_for(lock, 90s, [&] {
      for (const auto& result : log_->results) {
        if (!result.isFinal && result.text == text) return true;
      }
      return log_->ended;
    }) && !log_->ended;
  }
  std::vector<std::string> finals() {
    std::vector<std::string> texts;
    for (const auto& result : results()) {
      if (result.isFinal) texts.push_back(result.text);
    }
    return texts;
  }

 private:
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TranscriberResult> results;
    std::optional<std::string> error;
    bool ended = false;
  };

  // The transcriber calls the handler from within its own call, so it is alive then.
  static void requestNext(std::shared_ptr<Log> log, SpeechTranscriber* transcriber) {
    transcriber->nextResult([log, transcriber](TranscriberEvent event) {
      {
        std::lock_guard lock(log->mutex);
        if (event.result) {
          log->results.push_back(*event.result);
        } else {
          if (event.error) log->error = event.error->localizedDescription();
          log->ended = true;
        }
      }
      log->changed.notify_all();
      if (event.result) requestNext(log, transcriber);
    });
  }

  std::shared_ptr<Log> log_;
};

// Lower-case words without marks.
std::string plain(const std::string& text) {
  std::string words;
  for (char c : text) {
    if (c != '.' && c != '?')
      words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return words;
}

// Of a buffer at 16 kHz, the samples [from, to).
std::shared_ptr<PcmBuffer> part(const PcmBuffer& whole, std::size_t from, std::size_t to) {
  auto buffer = PcmBuffer::make(whole.format(), static_cast<std::uint32_t>(to - from));
  std::copy(whole.floatChannelData()[0] + from, whole.floatChannelData()[0] + to,
            buffer->floatChannelData()[0]);
  buffer->setFrameLength(static_cast<std::uint32_t>(to - from));
  return buffer;
}

class AnalyzerFamily : public ::testing::Test {
 protected:
  AnalyzerFamily() {
    model_->endAfter = {{"today", -0.3}};
    model_->startWith = {{"please", -0.3}};
  }

  // The live pass mishears "noon"; the second pass, decoding whole utterances, hears every
  // word. Each load is recorded with the loading thread's niceness.
  // With `doubted`, both passes doubt those words.
  std::shared_ptr<SpeechAnalyzer> analyzer(std::optional<SearchDepth> failing = std::nullopt,
                                           std::set<std::string> doubted = {}) {
    DecoderFactory decoders = [words = model_, failing, loads = loads_, doubted](
                                  const SpeechModel& model,
                                  SearchDepth search) -> std::unique_ptr<SpeechDecoder> {
      loads->add(search);
      if (search == failing) {
        throw PlatformError("The speech model for " + model.locale.identifier +
                            " couldn't be loaded.");
      }
      auto decoder = std::make_unique<ScriptedDecoder>(
          words, std::map<std::string, std::string>{{"noon", "new"}});
      decoder->doubted = doubted;
      decoder->beforeWholeUtterance = [loads] { loads->decodeWhole(); };
      return decoder;
    };
    return std::make_shared<PocketsphinxAnalyzer>(transcriber_, decoders);
  }

  // Each decoder load: its search depth and the loading thread's niceness; and the niceness
  // of the thread at each whole utterance decoded (the second pass). Shared with the workers
  // that load the decoders.
  using Load = std::pair<SearchDepth, int>;
  struct Loads {
    static int niceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }
    void add(SearchDepth search) {
      const int nice = niceness();
      std::lock_guard lock(mutex);
      loaded.emplace_back(search, nice);
    }
    void decodeWhole() {
      const int nice = niceness();
      std::lock_guard lock(mutex);
      wholeUtterances.push_back(nice);
    }
    std::mutex mutex;
    std::vector<Load> loaded;
    std::vector<int> wholeUtterances;
  };
  std::shared_ptr<Loads> loads_ = std::make_shared<Loads>();

  // Shared with the workers, which may still be on their way out when a test ends.
  std::shared_ptr<speech_test::StubNextWordModel> model_ =
      std::make_shared<speech_test::StubNextWordModel>();
  std::shared_ptr<PocketsphinxTranscriber> transcriber_ =
      std::make_shared<PocketsphinxTranscriber>(SpeechModel{{"en-US"}, "", "", ""});
  ResultsReader reader_{transcriber_};
};

TEST_F(AnalyzerFamily, AFileGivesProvisionalLiveWordsThenWrittenFinalsOfTheSecondPass) {
  auto analyzing = analyzer();
  Completion started;
  analyzing->startFile(std::make_shared<ScriptedAudioFile>(kScript), true, started.handler());
  EXPECT_FALSE(started.wait());
  ASSERT_TRUE(reader_.waitForEnd());
  EXPECT_FALSE(reader_.error());
  EXPECT_EQ(reader_.finals(),
            (std::vector<std::string>{"The weather is nice today.", "Please call me at noon."}));
  const auto results = reader_.results();
  ASSERT_FALSE(results.empty());
  EXPECT_TRUE(results.back().isFinal);
  bool misheard = false;
  for (const auto& result : results) {
    if (result.isFinal) continue;
    EXPECT_EQ(result.text.find_first_of(".?"), std::string::npos)
        << "capitals only: " << result.text;
    misheard = misheard || result.text.ends_with("at new");
  }
  EXPECT_TRUE(misheard) << "the live pass's words were shown until the second pass replaced them";
}

TEST_F(AnalyzerFamily, FinalsLeaveOutWordsThatAreDoubtedAndFarBelowTheLoudestOfTheStream) {
  // "is" is 4.5 dB below the loudest word of its own utterance, but far below "hello" before
  // it: the second pass judges it by the whole stream. "and" is doubted but loud.
  auto analyzing = analyzer(std::nullopt, {"the", "is", "and"});
  Completion started;
  analyzing->startFile(
      std::make_shared<ScriptedAudioFile>("hello and chicago / the weather is nice today"), true,
      started.handler());
  EXPECT_FALSE(started.wait());
  ASSERT_TRUE(reader_.waitForEnd());
  EXPECT_FALSE(reader_.error());
  std::string finals;
  for (const auto& text : reader_.finals()) finals += (finals.empty() ? "" : " ") + plain(text);
  EXPECT_EQ(finals, "hello and chicago weather nice today");
}

TEST_F(AnalyzerFamily, FinalizingLiveInputGivesEveryWordThoughTheLivePassIsBehind) {
  auto analyzing = analyzer();
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  Completion started;
  analyzing->startSequence(sequence, started.handler());
  const auto audio = speech_test::spokenBuffer(kScript, 16000, 1);
  for (std::uint32_t at = 0; at < audio->frameLength(); at += 4096) {
    sequence->yield(AnalyzerInput{part(*audio, at, std::min(at + 4096u, audio->frameLength()))});
  }
  sequence->finish();
  Completion finalized;
  analyzing->finalizeAndFinishThroughEndOfInput(finalized.handler());
  EXPECT_FALSE(started.wait());
  EXPECT_FALSE(finalized.wait());
  EXPECT_TRUE(reader_.ended()) << "every result comes before finalizing completes";
  EXPECT_FALSE(reader_.error());
  // However much the live pass decoded before "stop", the second pass gives all of it.
  std::string finals;
  for (const auto& text : reader_.finals()) finals += (finals.empty() ? "" : " ") + text;
  EXPECT_EQ(plain(finals), "the weather is nice today please call me at noon");
  EXPECT_TRUE(finals.ends_with(".")) << finals;
}

// Finalizing hands the audio the live pass has not reached to the second pass. When that
// pass is too slow to finish before the host gives up on it (a busy machine), the live pass's
// words of that audio must still be in the transcript the host keeps: the last provisional
// text after the final results.
class LateSecondPass : public AnalyzerFamily {
 protected:
  // Shared with the second pass, which may still be on its way out when the test ends.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int letThrough = 0;  // whole utterances decoded before it holds the second pass
  };

  LateSecondPass() {
    DecoderFactory decoders = [model = model_, gate = gate_](
                                  const SpeechModel&,
                                  SearchDepth) -> std::unique_ptr<SpeechDecoder> {
      auto decoder = std::make_unique<ScriptedDecoder>(
          model, std::map<std::string, std::string>{{"noon", "new"}});
      decoder->revisedAtEnd = {{"meet", "mean"}};
      // Only the second pass decodes whole utterances.
      decoder->beforeWholeUtterance = [gate] {
        std::unique_lock lock(gate->mutex);
        if (gate->letThrough > 0) {
          --gate->letThrough;
          return;
        }
        gate->opened.wait(lock, [&] { return gate->open; });
      };
      return decoder;
    };
    analyzing_ = std::make_shared<PocketsphinxAnalyzer>(transcriber_, decoders);
    Completion started;
    analyzing_->startSequence(sequence_, started.handler());
    EXPECT_FALSE(started.wait());
  }

  // "stop" while `rest` is still to come: the live pass has not reached any of it. Without
  // a rest, nothing more comes.
  void finalizeBefore(std::shared_ptr<PcmBuffer> rest) {
    finalizing_ = true;
    analyzing_->finalizeAndFinishThroughEndOfInput(finalized_.handler());
    if (rest) sequence_->yield(AnalyzerInput{std::move(rest)});
    sequence_->finish();
  }

  // The host's deadline passes: it cancels, and the last provisional text stands. Returns it.
  std::string cancelAtTheDeadline() {
    analyzing_->cancelAndFinishNow(nullptr);
    EXPECT_TRUE(reader_.finals().empty());
    const auto results = reader_.results();
    return results.empty() ? "" : results.back().text;
  }

  ~LateSecondPass() override {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->opened.notify_all();
    // A test that failed before finalizing has no finalize to wait for.
    if (finalizing_) {
      EXPECT_FALSE(finalized_.wait());
    } else {
      analyzing_->cancelAndFinishNow(nullptr);
    }
  }

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<SpeechAnalyzer> analyzing_;
  std::shared_ptr<AnalyzerInputSequence> sequence_ = std::make_shared<AnalyzerInputSequence>();
  Completion finalized_;
  bool finalizing_ = false;
};

// Once finalizing, the provisional text is written as the dictation's end, with sentence
// marks; before, with capitals only.
TEST_F(LateSecondPass, AudioAfterFinalizingIsDecodedLiveAsWell) {
  sequence_->yield(AnalyzerInput{speech_test::spokenBuffer("the weather is nice today", 16000, 1)});
  ASSERT_TRUE(reader_.waitForProvisional("The weather is nice today"));
  finalizeBefore(speech_test::spokenBuffer("please call me at noon", 16000, 1));
  EXPECT_TRUE(reader_.waitForProvisional("The weather is nice today. Please call me at new."))
      << "the live pass's words of the audio after finalizing";
  EXPECT_EQ(cancelAtTheDeadline(), "The weather is nice today. Please call me at new.");
}

// The second pass's last final result left its sentence open: the provisional words go on
// with it.
TEST_F(LateSecondPass, TheProvisionalTextGoesOnWithTheSentenceOfTheLastFinalResult) {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->letThrough = 1;
  }
  const auto spoken = speech_test::spokenBuffer("we will meet / at noon", 16000, 1);
  const std::size_t beforeLastPause =
      spoken->frameLength() - speech_test::kPauseChunks * speech_test::kChunkSamples;
  sequence_->yield(AnalyzerInput{part(*spoken, 0, beforeLastPause)});
  ASSERT_TRUE(reader_.waitForProvisional("at new")) << "after the final \"We will meet\"";
  finalizeBefore(part(*spoken, beforeLastPause, spoken->frameLength()));
  EXPECT_TRUE(reader_.waitForProvisional("at new."));
  analyzing_->cancelAndFinishNow(nullptr);
  EXPECT_EQ(reader_.finals(), std::vector<std::string>{"We will meet"});
  EXPECT_EQ(reader_.results().back().text, "at new.");
}

// "stop" where the live pass has reached a point of the audio: the text the host keeps if
// the second pass is late. Cuts that are a whole number of the front end's 10 ms frames
// (160 samples) leave it nothing held back.
struct StopCase {
  const char* what;
  const char* script;
  std::size_t cut;  // the samples the live pass has before "stop"
  bool restComes;   // the rest of the script comes after "stop"; otherwise nothing does
  const char* shownBefore;
  const char* kept;
  friend void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.what; }
};

class StopAt : public LateSecondPass, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAt, TheLivePassWordsStandForTheUtterance) {
  const auto& stop = GetParam();
  const auto spoken = speech_test::spokenBuffer(stop.script, 16000, 1);
  sequence_->yield(AnalyzerInput{part(*spoken, 0, stop.cut)});
  ASSERT_TRUE(reader_.waitForProvisional(stop.shownBefore));
  finalizeBefore(stop.restComes ? part(*spoken, stop.cut, spoken->frameLength()) : nullptr);
  EXPECT_TRUE(reader_.waitForProvisional(stop.kept));
  EXPECT_EQ(cancelAtTheDeadline(), stop.kept);
}

constexpr std::size_t kChunk = speech_test::kChunkSamples;
constexpr std::size_t kIntoCall =
    (speech_test::kPauseChunks + speech_test::kWordChunks + 1) * kChunk;

INSTANTIATE_TEST_SUITE_P(
    LateSecondPass, StopAt,
    ::testing::Values(
        // The decoder revises its words when an utterance ends ("mean" is heard as "meet"):
        // they are shown at once, and with marks once finalizing, though nothing more comes.
        StopCase{"AfterAnUtteranceTheDecoderRevisedAtItsEnd", "we will meet at noon",
                 (speech_test::kPauseChunks + 5 * speech_test::kWordChunks + 1) * kChunk, false,
                 "We will meet at new", "We will meet at new."},
        // Inside a word: the live pass goes on with it, as a decoder hears a word cut in two
        // as two other words.
        StopCase{"InsideAWord", "please call me at noon", kIntoCall + kChunk / 2, true,
                 "Please call", "Please call me at new."},
        // The samples short of a whole chunk, which the live pass holds until more come, are
        // audio it has not reached.
        StopCase{"WithSamplesShortOfAChunk", "please call me at noon", kIntoCall + 96, false,
                 "Please call", "Please call."}),
    [](const ::testing::TestParamInfo<StopCase>& stop) { return std::string(stop.param.what); });

// With live audio the live pass's words stand for the final result when the second pass is
// too late (a busy machine): they are searched thoroughly but bounded, to keep up with the
// microphone, and the second pass, bounded too so that it is done sooner after "stop",
// yields the processor to the live pass once its decoder has loaded (the start waits for
// both loads). A file's live pass only shows words until the second pass replaces them, so
// it searches quickly, its second pass thoroughly, and nothing yields.
TEST_F(AnalyzerFamily, LiveAudioIsSearchedBoundedByALivePassThatComesFirst) {
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (base >= 19) GTEST_SKIP() << "the tests run at the lowest priority already";
  struct Case {
    bool live;
    std::vector<SearchDepth> depths;  // live pass, second pass
    int secondPassLower;
  };
  for (const Case& c : {Case{false, {SearchDepth::quick, SearchDepth::thorough}, 0},
                        Case{true, {SearchDepth::bounded, SearchDepth::bounded}, 10}}) {
    SCOPED_TRACE(c.live ? "live audio" : "a file");
    loads_ = std::make_shared<Loads>();
    auto analyzing = analyzer();
    Completion started;
    if (c.live) {
      auto sequence = std::make_shared<AnalyzerInputSequence>();
      analyzing->startSequence(sequence, started.handler());
      sequence->yield(AnalyzerInput{speech_test::spokenBuffer(kScript, 16000, 1)});
      sequence->finish();
      Completion finalized;
      analyzing->finalizeAndFinishThroughEndOfInput(finalized.handler());
      EXPECT_FALSE(finalized.wait());
    } else {
      analyzing->startFile(std::make_shared<ScriptedAudioFile>(kScript), true, started.handler());
      ASSERT_TRUE(reader_.waitForEnd());
    }
    EXPECT_FALSE(started.wait());
    // Each pass loads its decoder on its own thread, at the default priority; the two may
    // load in either order.
    std::vector<Load> loaded;
    std::vector<int> wholeUtterances;
    {
      std::lock_guard lock(loads_->mutex);
      loaded = loads_->loaded;
      wholeUtterances = loads_->wholeUtterances;
    }
    std::vector<Load> expected{{c.depths[0], base}, {c.depths[1], base}};
    std::sort(loaded.begin(), loaded.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(loaded, expected);
    ASSERT_FALSE(wholeUtterances.empty());
    for (int nice : wholeUtterances) EXPECT_EQ(nice, std::min(19, base + c.secondPassLower));
  }
}

TEST_F(AnalyzerFamily, EitherPassFailingToLoadFailsTheStartAndEndsTheResults) {
  for (SearchDepth failing : {SearchDepth::quick, SearchDepth::thorough}) {
    auto transcriber =
        std::make_shared<PocketsphinxTranscriber>(SpeechModel{{"en-US"}, "", "", ""});
    ResultsReader reader(transcriber);
    transcriber_ = transcriber;
    auto analyzing = analyzer(failing);
    Completion started;
    analyzing->startFile(std::make_shared<ScriptedAudioFile>(kScript), true, started.handler());
    const auto error = started.wait();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The speech model for en-US couldn't be loaded.");
    ASSERT_TRUE(reader.waitForEnd());
    EXPECT_FALSE(reader.error()) << "the start carries the failure";
    EXPECT_TRUE(reader.results().empty());
  }
}

TEST_F(AnalyzerFamily, AFileThatFailsWhileBeingReadEndsTheResultsWithItsError) {
  auto analyzing = analyzer();
  Completion started;
  analyzing->startFile(std::make_shared<ScriptedAudioFile>(kScript, 3), true, started.handler());
  EXPECT_FALSE(started.wait());
  ASSERT_TRUE(reader_.waitForEnd());
  EXPECT_EQ(reader_.error(), "The audio file couldn't be read.");
  EXPECT_TRUE(reader_.finals().empty());
}

TEST_F(AnalyzerFamily, CancelEndsTheResultsAtOnceAndNothingFollows) {
  auto analyzing = analyzer();
  auto sequence = std::make_shared<AnalyzerInputSequence>();
  Completion started;
  analyzing->startSequence(sequence, started.handler());
  sequence->yield(AnalyzerInput{speech_test::spokenBuffer("hello", 16000, 1)});
  bool cancelled = false;
  analyzing->cancelAndFinishNow([&] { cancelled = true; });
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(reader_.ended());
  const auto resultsAtCancel = reader_.results().size();
  analyzing.reset();
  sequence->yield(AnalyzerInput{speech_test::spokenBuffer("the station", 16000, 1)});
  EXPECT_EQ(reader_.results().size(), resultsAtCancel);
  EXPECT_FALSE(started.wait()) << "the start is answered";
}

}  // namespace
}  // namespace platform::linux_backend

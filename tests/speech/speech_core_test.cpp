// The speech core against a scripted decoder: what it hears, how it writes it, and audio of
// any rate and layout.
#include "platform/linux/speech/pocketsphinx/speech_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_decoder.h"
#include "stub_next_word_model.h"

namespace platform::linux_backend {
namespace {

using speech_test::kChunkSamples;
using speech_test::kPauseChunks;
using speech_test::kWordChunks;
using speech_test::ScriptedDecoder;
using speech_test::spokenBuffer;

// At 16 kHz a chunk of 2048 samples lasts 0.128 s, the unit in which the expected word times are
// written.
constexpr double kChunkSeconds = double(kChunkSamples) / SpeechDecoder::kSampleRate;

// The full stop in the marks test rests on these entries: its first utterance ends with "today"
// and its second starts with "please".
std::shared_ptr<const speech_test::StubNextWordModel> sentenceModel() {
  auto model = std::make_shared<speech_test::StubNextWordModel>();
  model->endAfter = {{"today", -0.3}};
  model->startWith = {{"please", -0.3}};
  return model;
}

// Everything a core reports, and the transcription after each report.
struct Heard {
  std::vector<std::string> hypotheses;
  std::vector<FinishedUtterance> utterances;
  // One entry per callback in the order they came, then one taken after finish(), so back() is the
  // final transcript even when nothing was reported.
  std::vector<std::string> texts;
};

// Repeated hear() calls within a test build new cores over the same decoder, so settings such as
// `doubted` must be in place before the call.
class SpeechCoreTest : public ::testing::Test {
 protected:
  // Feeds the script in buffers of `frames` frames at a rate and channel count.
  Heard hear(const std::string& script, SpeechCore::Options options, double rate = 16000,
             std::uint32_t channels = 1, std::uint32_t frames = 1000) {
    Heard heard;
    // The callbacks read the transcript through this pointer, which stays null until the core is
    // constructed, so no report may come from the constructor.
    SpeechCore* running = nullptr;
    SpeechCore core(decoder_, options,
                    {[&](const std::string& words) {
                       heard.hypotheses.push_back(words);
                       heard.texts.push_back(running->text());
                     },
                     [&](FinishedUtterance utterance) {
                       heard.utterances.push_back(std::move(utterance));
                       heard.texts.push_back(running->text());
                     }});
    running = &core;
    const auto whole = spokenBuffer(script, rate, channels);
    const AudioFormat format = whole->format();
    // `at` and `count` are in frames but the interleaved data is indexed in samples, hence the
    // factor `channels`: with two channels, frame 4096 begins at sample 8192. The last buffer
    // holds only the remainder.
    for (std::uint32_t at = 0; at < whole->frameLength(); at += frames) {
      const std::uint32_t count = std::min(frames, whole->frameLength() - at);
      auto buffer = PcmBuffer::make(format, count);
      std::copy_n(whole->floatChannelData()[0] + at * channels, count * channels,
                  buffer->floatChannelData()[0]);
      buffer->setFrameLength(count);
      core.accept(*buffer);
    }
    core.finish();
    heard.texts.push_back(core.text());
    return heard;
  }

  // Must stay declared before decoder_: members are initialised in declaration order, and the
  // decoder is built from this pointer.
  std::shared_ptr<const speech_test::StubNextWordModel> model_ = sentenceModel();
  ScriptedDecoder decoder_{model_};
};

TEST_F(SpeechCoreTest, ReportsEachNewHypothesisAndEachUtteranceWithItsTimedWords) {
  const auto heard = hear("the weather is nice today / please call me", {});
  // A word lasts three chunks but is reported once, and the second utterance starts again from an
  // empty hypothesis.
  EXPECT_EQ(heard.hypotheses,
            (std::vector<std::string>{"the", "the weather", "the weather is", "the weather is nice",
                                      "the weather is nice today", "please", "please call",
                                      "please call me"}));
  ASSERT_EQ(heard.utterances.size(), 2u);
  EXPECT_EQ(heard.utterances[0].words, "the weather is nice today");
  EXPECT_EQ(heard.utterances[1].words, "please call me");
  // Times count from the start of the stream: a pause, five words, a pause, then "please".
  const auto& first = heard.utterances[0].timedWords;
  ASSERT_EQ(first.size(), 5u);
  // Words begin and end on chunk edges, so the times can be exact: "the" spans chunks 4 to 7,
  // 0.512 to 0.896 s, and "please" starts after 8 + 15 = 23 chunks, at 2.944 s.
  EXPECT_DOUBLE_EQ(first[0].start, kPauseChunks * kChunkSeconds);
  EXPECT_DOUBLE_EQ(first[0].end, (kPauseChunks + kWordChunks) * kChunkSeconds);
  EXPECT_DOUBLE_EQ(heard.utterances[1].timedWords[0].start,
                   (2 * kPauseChunks + 5 * kWordChunks) * kChunkSeconds);
  EXPECT_TRUE(heard.utterances[0].audio.empty()) << "audio is kept only when asked";
}

TEST_F(SpeechCoreTest, WritesTheTranscriptWithMarksOnlyWhenAskedAndTakesNoMarkBack) {
  const std::string script = "the weather is nice today / please call me in chicago";
  const auto plain = hear(script, {.marks = false});
  // Names and the first word are capitalised even without marks, but "please" stays lower case
  // because no sentence was ended before it.
  EXPECT_EQ(plain.texts.back(), "The weather is nice today please call me in Chicago");
  EXPECT_EQ(plain.utterances[1].written, "please call me in Chicago");

  const auto marked = hear(script, {.marks = true});
  EXPECT_EQ(marked.texts.back(), "The weather is nice today. Please call me in Chicago.");
  // The first utterance's mark comes with the first word after it, and stays.
  EXPECT_EQ(marked.utterances[0].written, "The weather is nice today");
  EXPECT_EQ(marked.utterances[1].written, "Please call me in Chicago");
  bool markedOnce = false;
  for (const auto& text : marked.texts) {
    markedOnce = markedOnce || text.find('.') != std::string::npos;
    if (markedOnce) {
      EXPECT_TRUE(text.starts_with("The weather is nice today. ")) << text;
    }
  }
  // Entries 0 to 4 are the five growing hypotheses and entry 5 is the finished utterance, so entry
  // 6 is the first text that includes "please".
  EXPECT_EQ(marked.texts[6], "The weather is nice today. Please") << "marked once \"please\" came";
}

TEST_F(SpeechCoreTest, HearsTheSameWordsAtAnyRateAndChannelLayout) {
  const std::string script = "can you meet me at noon / we will call tomorrow";
  const auto reference = hear(script, {});
  for (const auto& [rate, channels] : {std::pair{44100.0, 2u}, {48000.0, 1u}, {8000.0, 2u}}) {
    const auto heard = hear(script, {}, rate, channels, 4096);
    ASSERT_EQ(heard.utterances.size(), 2u) << rate;
    EXPECT_EQ(heard.utterances[0].words, reference.utterances[0].words) << rate;
    EXPECT_EQ(heard.utterances[1].words, reference.utterances[1].words) << rate;
  }
}

TEST_F(SpeechCoreTest, KeepsEachUtterancesAudioForASecondPass) {
  const auto heard = hear("hello / the station", {.keepAudio = true});
  ASSERT_EQ(heard.utterances.size(), 2u);
  for (const auto& utterance : heard.utterances) {
    // A new decoder carries nothing over from the live pass, so a match shows that the kept audio
    // alone is enough to recover the words.
    ScriptedDecoder second{model_};
    EXPECT_EQ(second.decodeWholeUtterance(utterance.audio), utterance.words);
  }
}

TEST_F(SpeechCoreTest, AudioKeptUndecodedEndsAsAnUtteranceWithoutLiveWords) {
  std::vector<std::string> hypotheses;
  std::vector<FinishedUtterance> utterances;
  SpeechCore core(
      decoder_, {.keepAudio = true},
      {[&](const std::string& words) { hypotheses.push_back(words); },
       [&](FinishedUtterance utterance) { utterances.push_back(std::move(utterance)); }});
  core.accept(*spokenBuffer("hello", 16000, 1));
  // The buffer before this ends in a pause, so "hello" is an utterance of its own. From here on
  // audio is only collected: it adds no hypothesis, and finish() hands it over as a second
  // utterance with empty words.
  core.keepRestUndecoded();
  core.accept(*spokenBuffer("the station", 16000, 1));
  core.finish();
  EXPECT_EQ(hypotheses, std::vector<std::string>{"hello"});
  ASSERT_EQ(utterances.size(), 2u);
  EXPECT_EQ(utterances[0].words, "hello");
  EXPECT_EQ(utterances[1].words, "") << "never decoded live";
  ScriptedDecoder second{model_};
  EXPECT_EQ(second.decodeWholeUtterance(utterances[1].audio), "the station");
}

TEST_F(SpeechCoreTest, LeavesOutOfTheUtterancesWordsThatAreDoubtedAndFarBelowTheTalker) {
  // Each scripted word has a level of its own: "hello" and "and" are loud, the others more
  // than 10 dB below "hello".
  decoder_.doubted = {"and", "the", "weather", "is"};
  // A word is dropped only if it is both doubted and far below the talker, whose level carries
  // over from "hello" in the first utterance. "and" fails the second condition, "nice" and "today"
  // the first, so all three stay.
  const auto heard = hear("hello and chicago / the weather is nice today", {.marks = true});
  ASSERT_EQ(heard.utterances.size(), 2u);
  EXPECT_EQ(heard.utterances[0].words, "hello and chicago") << "doubted, but as loud as the talker";
  EXPECT_EQ(heard.utterances[1].words, "nice today") << "quiet, but not doubted";
  std::vector<std::string> timed;
  for (const auto& word : heard.utterances[1].timedWords) timed.push_back(word.text);
  EXPECT_EQ(timed, (std::vector<std::string>{"nice", "today"}));
  EXPECT_FALSE(heard.utterances[1].noisy);
  EXPECT_EQ(heard.hypotheses.back(), "the weather is nice today") << "live words stay as heard";
  // Leaving out the first letter makes the search catch both "weather" and "Weather".
  EXPECT_EQ(heard.texts.back().find("eather"), std::string::npos) << heard.texts.back();
}

TEST_F(SpeechCoreTest, ALoudSoundThatIsNoWordDoesNotRaiseTheTalkersLevel) {
  // The talker is quiet ("today" is the loudest word); a bang before is far louder. "is" is
  // 4.5 dB below "today" and 20 dB below the bang, "the" 14 dB below "today".
  decoder_.doubted = {"the", "is"};
  // Keeping "is" shows that the bang did not set the level, and losing "the" shows that the rule
  // still applies. The bang also makes no utterance, so the only one is the sentence.
  const auto heard = hear("* / the weather is nice today", {});
  ASSERT_EQ(heard.utterances.size(), 1u);
  EXPECT_EQ(heard.utterances[0].words, "weather is nice today");
}

// Keeping audio and writing marks are both on, to show that neither turns a pause into an empty
// utterance or a stray mark.
TEST_F(SpeechCoreTest, SilenceMakesNoUtterance) {
  const auto heard = hear("/ /", {.keepAudio = true, .marks = true});
  EXPECT_TRUE(heard.hypotheses.empty());
  EXPECT_TRUE(heard.utterances.empty());
  EXPECT_EQ(heard.texts.back(), "");
}

}  // namespace
}  // namespace platform::linux_backend

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/error.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/speech/input/speech_input.h"
#include "platform/linux/speech/pocketsphinx/background_words.h"
#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/pocketsphinx/live_utterance_decoder.h"
#include "speech_test_support.h"

namespace {

using namespace platform::linux_backend;
using platform::PcmBuffer;
using platform::PlatformError;
using speech_test::audioPath;
using speech_test::referenceText;
using speech_test::wordErrorRate;

// The whole file as the decoder's 16 kHz samples.
std::vector<std::int16_t> decoderSamples(const std::string& name) {
  auto file = SndfileAudioFile::open(audioPath(name));
  auto block = PcmBuffer::make(file->processingFormat(), 4096);
  SpeechInput input;
  std::vector<std::int16_t> samples;
  // Reads before each test of the length, so a block of zero frames ends the loop and is not
  // pushed. The one block is refilled each time, so its frames must be pushed before the next
  // read.
  for (file->read(*block); block->frameLength() > 0; file->read(*block)) {
    input.push(*block, samples);
  }
  // Comes after the last push, since it ends the input.
  input.flush(samples);
  return samples;
}

// What the two callbacks reported, each list in the order of the calls.
struct LiveRun {
  std::vector<FinishedUtterance> utterances;
  std::vector<std::string> hypotheses;
};

LiveRun decodeLive(PocketsphinxDecoder& decoder, const std::vector<std::int16_t>& samples,
                   bool keepAudio) {
  LiveRun run;
  // The callbacks hold a reference to run, so run is declared first and outlives the live decoder.
  LiveUtteranceDecoder live(
      decoder, keepAudio,
      {[&](const std::string& words) { run.hypotheses.push_back(words); },
       [&](FinishedUtterance utterance) { run.utterances.push_back(std::move(utterance)); }});
  // Odd-sized pieces, as capture delivers them.
  for (std::size_t offset = 0; offset < samples.size(); offset += 1000) {
    // The last piece is cut to what is left, because a subspan past the end is undefined: 2500
    // samples go in as 1000, 1000 and 500.
    live.feed(
        std::span(samples).subspan(offset, std::min<std::size_t>(1000, samples.size() - offset)));
  }
  // Must come before run is returned, so that an utterance still open when the samples end is in
  // the result.
  live.finish();
  return run;
}

TEST(PocketsphinxDecoder, AFreshDecoderFindsTheSpokenSentenceExactly) {
  // A fresh decoder pins the normalisation state, so the words are reproducible.
  PocketsphinxDecoder decoder(speech_test::englishModel());
  const auto run = decodeLive(decoder, decoderSamples("weather-16k-mono.wav"), false);
  // An assertion that stops the test, because the next lines index the first utterance.
  ASSERT_EQ(run.utterances.size(), 1u);
  EXPECT_EQ(run.utterances[0].words, "the weather is nice today");
  ASSERT_FALSE(run.hypotheses.empty());
  EXPECT_EQ(run.hypotheses.back(), "the weather is nice today");
  EXPECT_TRUE(run.utterances[0].audio.empty()) << "audio is kept only when asked";
}

TEST(PocketsphinxDecoder, PausesSplitSpeechIntoUtterancesWithTheirAudio) {
  PocketsphinxDecoder decoder(speech_test::englishModel());
  const auto samples = decoderSamples("three-sentences-22k.wav");
  const auto run = decodeLive(decoder, samples, true);
  const std::vector<std::string> sentences = {"the weather is nice today",
                                              "please call me tomorrow morning",
                                              "we will meet at the station at noon"};
  ASSERT_EQ(run.utterances.size(), sentences.size());
  std::size_t keptSamples = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    // The limit leaves room for one wrong word in each sentence: 1 of 5 is 0.2, and 1 of 8 is
    // 0.125, while 2 of 8 would fail.
    EXPECT_LE(wordErrorRate(sentences[i], run.utterances[i].words), 0.2) << run.utterances[i].words;
    // Each utterance keeps at least its speech, about two seconds.
    EXPECT_GT(run.utterances[i].audio.size(), std::size_t{PocketsphinxDecoder::kSampleRate});
    keptSamples += run.utterances[i].audio.size();
  }
  // Kept audio is part of what was fed, so handing the same stretch out repeatedly could push the
  // sum past the input.
  EXPECT_LE(keptSamples, samples.size());
}

TEST(PocketsphinxDecoder, SilenceMakesNoUtterance) {
  PocketsphinxDecoder decoder(speech_test::englishModel());
  const std::vector<std::int16_t> silence(PocketsphinxDecoder::kSampleRate * 3, 0);
  const auto run = decodeLive(decoder, silence, true);
  EXPECT_TRUE(run.utterances.empty());
  EXPECT_TRUE(run.hypotheses.empty());
}

TEST(PocketsphinxDecoder, TheWholeUtterancePassFindsTheWordsOfReadSpeech) {
  PocketsphinxDecoder live(speech_test::englishModel());
  // A second decoder, so the live pass can't influence the state this one starts from.
  PocketsphinxDecoder whole(speech_test::englishModel());
  const std::string name = "sense_and_sensibility_01_austen_64kb-0930.wav";
  const auto run = decodeLive(live, decoderSamples(name), true);
  ASSERT_EQ(run.utterances.size(), 1u);
  // Decodes the audio the live run kept, not the file, so both passes are compared on the same
  // utterance.
  const std::string words = whole.decodeWholeUtterance(run.utterances[0].audio);
  // Over all of the utterance the decoder normalises better than live.
  EXPECT_LE(wordErrorRate(referenceText(name), words),
            wordErrorRate(referenceText(name), run.utterances[0].words))
      << words << " / " << run.utterances[0].words;
  // The comparison above would also pass if both were equally bad, so this sets a fixed limit too.
  EXPECT_LE(wordErrorRate(referenceText(name), words), 0.35) << words;
}

TEST(PocketsphinxDecoder, ThoroughAndBoundedDecodersWeighEachWordAndAreSureOfClearSpeech) {
  const auto samples = decoderSamples("weather-16k-mono.wav");
  PocketsphinxDecoder thorough(speech_test::englishModel());
  thorough.decodeWholeUtterance(samples);
  const auto weighed = thorough.timedWords();
  ASSERT_EQ(weighed.size(), 5u);
  for (const auto& word : weighed) {
    EXPECT_GE(word.confidence, kDoubtedBelow) << word.text << ": clear speech is not doubted";
    EXPECT_LE(word.confidence, 1.0) << word.text;
  }
  // The bounds in the loop would also hold if each confidence were 1.0, so at least one has to lie
  // clearly below it.
  EXPECT_TRUE(std::ranges::any_of(weighed, [](const TimedWord& word) {
    return word.confidence < 0.99;
  })) << "posteriors were computed, not left at their default";

  PocketsphinxDecoder bounded(speech_test::englishModel(), SearchDepth::bounded);
  bounded.decodeWholeUtterance(samples);
  const auto boundedWords = bounded.timedWords();
  // Stops the test on a mismatch, as the loop below uses one index for both lists.
  ASSERT_EQ(boundedWords.size(), weighed.size()) << "the same words on clear speech";
  for (std::size_t i = 0; i < weighed.size(); ++i) {
    EXPECT_EQ(boundedWords[i].text, weighed[i].text);
    EXPECT_GE(boundedWords[i].confidence, kDoubtedBelow) << boundedWords[i].text;
  }

  PocketsphinxDecoder quick(speech_test::englishModel(), SearchDepth::quick);
  quick.decodeWholeUtterance(samples);
  for (const auto& word : quick.timedWords()) {
    EXPECT_EQ(word.confidence, 1.0) << word.text << ": a quick search has no lattice to weigh";
  }
}

TEST(PocketsphinxDecoder, AnUnreadableModelIsRefusedWithASentence) {
  SpeechModel model = speech_test::englishModel();
  // Only this path is changed, so the refusal comes from the language model.
  model.languageModel = "/nonexistent/en-us.lm.bin";
  try {
    PocketsphinxDecoder decoder(model);
    FAIL() << "a decoder was made without its language model";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.localizedDescription(), "The speech model for en-US can't be read.");
  }
}

}  // namespace

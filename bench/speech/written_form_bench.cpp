// The written form's cost beside decoding: a minute of dictation written as the analyzer
// family writes it (each utterance decided from the first words of the next, then written),
// with the real language model, of everyday words and of words full of numbers. Reported per
// second of audio.
#include <benchmark/benchmark.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/written/written_transcript.h"

namespace {

using platform::linux_backend::defaultModelDirectory;
using platform::linux_backend::PocketsphinxDecoder;
using platform::linux_backend::SpeechModelRegistry;
using platform::linux_backend::TimedWord;
using platform::linux_backend::WrittenTranscript;

// Utterances of everyday dictation, about two and a half words a second as spoken.
const char* const kUtterances[] = {
    "i moved to denver in april last year",
    "do you want to come over on saturday",
    "the meeting with the team is at ten in the morning",
    "please send me the report before friday",
    "we will fly to london and then take the train to paris",
    "what time does the store close tonight",
    "my brother lives in seattle and works at a bank",
    "can you pick up some milk on the way home",
};
// Utterances with numbers of every kind the written form puts in digits.
const char* const kUtterancesWithNumbers[] = {
    "the train leaves at seven fifteen and arrives at nine thirty",
    "i paid twenty five dollars and ninety nine cents for it",
    "my number is five five five zero one four two",
    "she was born in nineteen eighty four on may third",
    "prices went up by twelve percent in two thousand and nine",
    "the bag weighs three point five kilograms",
    "we invited two hundred and fifty people to the twenty first floor",
    "one of them asked for a second opinion at six o'clock",
};
constexpr double kSecondsPerWord = 0.4;

struct Dictation {
  std::vector<std::vector<TimedWord>> utterances;
  double seconds = 0;
};

Dictation aMinuteOf(std::span<const char* const> utterances) {
  Dictation dictation;
  while (dictation.seconds < 60) {
    for (const char* text : utterances) {
      std::vector<TimedWord> words;
      std::istringstream stream(text);
      double at = 0;
      for (std::string word; stream >> word; at += kSecondsPerWord) {
        words.push_back({word, at, at + kSecondsPerWord - 0.05});
      }
      dictation.seconds += at + 0.8;  // and the pause that ends the utterance
      dictation.utterances.push_back(std::move(words));
    }
  }
  return dictation;
}

std::vector<std::string> firstWords(const std::vector<TimedWord>& words) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) texts.push_back(words[i].text);
  return texts;
}

void writeAMinuteOf(benchmark::State& state, std::span<const char* const> utterances) {
  auto model = SpeechModelRegistry(defaultModelDirectory()).modelFor({"en-US"});
  if (!model) {
    state.SkipWithError("no en-US speech model");
    return;
  }
  PocketsphinxDecoder decoder(*model);
  const Dictation dictation = aMinuteOf(utterances);
  for (auto _ : state) {
    WrittenTranscript transcript(decoder.languageModel());
    std::size_t characters = 0;
    for (std::size_t i = 0; i < dictation.utterances.size(); ++i) {
      const std::size_t from = transcript.wordCount();
      transcript.addUtterance(dictation.utterances[i]);
      if (i + 1 < dictation.utterances.size()) {
        transcript.decide(firstWords(dictation.utterances[i + 1]));
      } else {
        transcript.close();
      }
      characters += transcript.written(from, transcript.wordCount(), true).size();
    }
    benchmark::DoNotOptimize(characters);
  }
  state.counters["audio seconds"] = dictation.seconds;
  // Seconds of processor time per second of audio.
  state.counters["per audio second"] =
      benchmark::Counter(dictation.seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}

void WriteAMinuteOfDictation(benchmark::State& state) {
  writeAMinuteOf(state, kUtterances);
}
BENCHMARK(WriteAMinuteOfDictation)->Unit(benchmark::kMillisecond);

void WriteAMinuteOfNumbers(benchmark::State& state) {
  writeAMinuteOf(state, kUtterancesWithNumbers);
}
BENCHMARK(WriteAMinuteOfNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

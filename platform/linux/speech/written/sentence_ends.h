#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/written/next_word_model.h"
#include "platform/linux/speech/written/timed_word.h"

namespace platform::linux_backend {

// How much a pause counts for a sentence end, in base-10 log units like the language
// model's figures. Tuned on synthesised passages of our own (bench/speech).
struct SentenceEndWeights {
  double perSecondOfPause = 4.0;
  // Longer pauses count no more: a speaker may stop to think in the middle of a sentence.
  double longestPauseCounted = 0.5;
};

// Where the sentences of a dictation end, decided from the words as they come. At each gap
// between two words, an end means "</s> <s>" between them; the language model tells how
// likely each reading makes the words that follow, and a Viterbi search over the gaps lets
// each choice carry its context forward (the word after an end is read after "<s>", the
// one after no end after the two words before it). Pauses add to an end. A gap is decided
// once a word after it is known, and is never decided again.
class SentenceEnds {
 public:
  explicit SentenceEnds(const NextWordModel& model, SentenceEndWeights weights = {});

  // The words of one utterance, heard after those already added: voice activity ended
  // before them, so the pause before the first one was long, whatever its times say.
  void add(std::span<const TimedWord> words);
  // Decides every gap that a known word follows. `nextWords` were heard after the added
  // words but are not added yet (the start of an utterance still in progress, after a
  // break); they help decide the last gaps and are not kept.
  void decide(std::span<const std::string> nextWords = {});
  // The dictation is over: decides what is left, and the last word ends a sentence.
  void close();

  const std::vector<std::string>& words() const { return words_; }
  // How many gaps are decided; gap i follows word i.
  std::size_t decidedGaps() const { return ends_.size(); }
  bool endsSentence(std::size_t word) const { return word < ends_.size() && ends_[word]; }

 private:
  const NextWordModel& model_;
  const SentenceEndWeights weights_;
  std::vector<std::string> words_;
  std::vector<double> pauseBefore_;  // seconds of silence before each word
  std::vector<bool> ends_;           // the decided gaps
};

}  // namespace platform::linux_backend

#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/speech/written/sentence_ends.h"

namespace platform::linux_backend {

// The words of a dictation as people write them: sentences that begin with a capital and
// end with a full stop or, when their first words ask, a question mark; "I", names, days
// and months with their capitals; numbers in digits where a careful writer puts them. No
// commas, no exclamation marks: neither the words nor their pauses tell them apart reliably.
// The words themselves never change, only how they are written.
class WrittenTranscript {
 public:
  // Without `beginsWithSentence`, the words go on with a sentence written before them; its
  // first words are not known, so the words are weighed as if it began with them, and it
  // ends with a full stop.
  explicit WrittenTranscript(const NextWordModel& model, SentenceEndWeights weights = {},
                             bool beginsWithSentence = true);

  // The words of one utterance, after those of the utterances before it.
  void addUtterance(std::span<const TimedWord> words);
  // Decides the sentence ends that the known words allow; `nextWords` are the first words
  // of the utterance after the added ones, while it is still being heard.
  void decide(std::span<const std::string> nextWords = {});
  // The dictation is over: its last word ends a sentence.
  void close();

  std::size_t wordCount() const { return ends_.words().size(); }
  std::size_t decidedGaps() const { return ends_.decidedGaps(); }
  // Whether every gap up to the end of the added words is decided, the last one included.
  bool lastGapDecided() const { return ends_.decidedGaps() == wordCount(); }
  // Words [from, to) as written, with marks after the decided sentence ends among them when
  // `marks`; without, only the first word added can begin a sentence.
  std::string written(std::size_t from, std::size_t to, bool marks) const;
  // Whether a word added next would begin a sentence.
  bool nextBeginsSentence(bool marks) const;

 private:
  bool beginsSentence(std::size_t word, bool marks) const;
  char markAfter(std::size_t lastWord) const;
  // The first word and the end of the sentence, within its utterance, that holds `word`.
  std::pair<std::size_t, std::size_t> sentenceAround(std::size_t word, bool marks) const;

  const bool beginsWithSentence_;
  SentenceEnds ends_;
  std::vector<std::size_t> utteranceStarts_;
};

}  // namespace platform::linux_backend

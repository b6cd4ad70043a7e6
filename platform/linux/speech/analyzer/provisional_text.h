#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/written/next_word_model.h"
#include "platform/linux/speech/written/timed_word.h"

namespace platform::linux_backend {

// The live pass's words of one utterance; timed once the utterance has ended.
struct LiveWords {
  std::string words;
  std::vector<TimedWord> timed;
};

// The provisional text of utterances the second pass has not finished (the caller's own, not
// copied: this runs with each new hypothesis), each written apart
// so that no number spans two, as in the final results; the first word begins a sentence
// when `beginsSentence`. Capitals only, unless `marks` is given: then the words are written
// as the end of the dictation, with the sentence ends that this model and the words' pauses
// decide and a mark after the last word.
std::string provisionalText(std::span<const LiveWords* const> utterances, bool beginsSentence,
                            const NextWordModel* marks);

}  // namespace platform::linux_backend

/*
 * Builds the provisional text anew from the live words at each call, by one of two routes. Without
 * a model the words are joined with capitals only; with one they pass through a WrittenTranscript,
 * which also sets marks. Both routes take the utterances one by one in the order given and keep
 * nothing between calls.
 */
#include "platform/linux/speech/analyzer/provisional_text.h"

#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/words.h"
#include "platform/linux/speech/written/written_transcript.h"

namespace platform::linux_backend {

namespace {

std::string capitalsOnly(std::span<const LiveWords* const> utterances, bool beginsSentence) {
  std::string text;
  for (const LiveWords* utterance : utterances) {
    // While no text has been written the sentence start is still open, so leading utterances that
    // add nothing leave it to the next one.
    text = withWrittenWords(std::move(text), utterance->words, text.empty() && beginsSentence);
  }
  return text;
}

std::string marked(std::span<const LiveWords* const> utterances, bool beginsSentence,
                   const NextWordModel& model) {
  WrittenTranscript written(model, {}, beginsSentence);
  for (const LiveWords* utterance : utterances) {
    if (!utterance->timed.empty()) {
      written.addUtterance(utterance->timed);
      continue;
    }
    // Words of an utterance still open: no pauses are known between them.
    std::vector<TimedWord> untimed;
    for (auto& word : wordsOf(utterance->words)) untimed.push_back({std::move(word)});
    // An open utterance may have no words yet, and is then not added to the transcript.
    if (!untimed.empty()) written.addUtterance(untimed);
  }
  // Closing comes before reading, so that the last word is written as the end of the dictation;
  // the range below then covers every word.
  written.close();
  return written.written(0, written.wordCount(), true);
}

}  // namespace

std::string provisionalText(std::span<const LiveWords* const> utterances, bool beginsSentence,
                            const NextWordModel* marks) {
  return marks ? marked(utterances, beginsSentence, *marks)
               : capitalsOnly(utterances, beginsSentence);
}

}  // namespace platform::linux_backend

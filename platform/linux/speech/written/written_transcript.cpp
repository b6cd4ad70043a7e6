/*
 * Turns timed words into written text on demand: utterances are added, sentence ends are decided
 * in the gaps between words, and a range of words is then rendered from that state without
 * changing it. Word indexes run across the whole dictation, and the recorded utterance starts cut
 * it back into utterances. Rendering goes sentence by sentence, because numbers, capitals and
 * marks depend on where a sentence begins and ends.
 */
#include "platform/linux/speech/written/written_transcript.h"

#include <algorithm>
#include <iterator>

#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/question_openings.h"
#include "platform/linux/speech/written/spoken_numbers.h"

namespace platform::linux_backend {

namespace {

// Enough of a sentence's first words to tell a question.
constexpr std::size_t kOpeningWords = 5;

}  // namespace

WrittenTranscript::WrittenTranscript(const NextWordModel& model, SentenceEndWeights weights,
                                     bool beginsWithSentence)
    : beginsWithSentence_(beginsWithSentence), ends_(model, weights) {}

void WrittenTranscript::addUtterance(std::span<const TimedWord> words) {
  // Taken before the words are added, while the count is still the index of this utterance's first
  // word.
  utteranceStarts_.push_back(wordCount());
  ends_.add(words);
}

void WrittenTranscript::decide(std::span<const std::string> nextWords) {
  ends_.decide(nextWords);
}

void WrittenTranscript::close() {
  ends_.close();
}

bool WrittenTranscript::beginsSentence(std::size_t word, bool marks) const {
  if (word == 0) return beginsWithSentence_;
  return marks && ends_.endsSentence(word - 1);
}

bool WrittenTranscript::nextBeginsSentence(bool marks) const {
  return beginsSentence(wordCount(), marks);
}

char WrittenTranscript::markAfter(std::size_t lastWord) const {
  std::size_t first = lastWord;
  while (first > 0 && !ends_.endsSentence(first - 1)) --first;
  // A sentence begun before these words: its opening is not known.
  if (first == 0 && !beginsWithSentence_) return '.';
  const auto& words = ends_.words();
  const std::size_t count = std::min(kOpeningWords, words.size() - first);
  return opensQuestion(std::span(words).subspan(first, count)) ? '?' : '.';
}

// Numbers are read within one sentence of one utterance. The sentence ends inside an
// utterance are decided as soon as it is added, so a finished utterance's numbers never
// change with the words that come after it.
std::pair<std::size_t, std::size_t> WrittenTranscript::sentenceAround(std::size_t word,
                                                                      bool marks) const {
  // With starts 0, 4 and 9, word 4 finds 9 as the next start, so its utterance is [4, 9).
  const auto next = std::ranges::upper_bound(utteranceStarts_, word);
  std::size_t start = next == utteranceStarts_.begin() ? 0 : *std::prev(next);
  std::size_t end = next == utteranceStarts_.end() ? wordCount() : *next;
  if (!marks) return {start, end};
  for (std::size_t i = word; i > start; --i) {
    if (ends_.endsSentence(i - 1)) {
      start = i;
      break;
    }
  }
  // The utterance's last word needs no test, since `end` already lies just after it.
  for (std::size_t i = word; i + 1 < end; ++i) {
    if (ends_.endsSentence(i)) {
      end = i + 1;
      break;
    }
  }
  return {start, end};
}

std::string WrittenTranscript::written(std::size_t from, std::size_t to, bool marks) const {
  const auto& words = ends_.words();
  to = std::min(to, words.size());
  std::string text;
  for (std::size_t i = from; i < to;) {
    const auto [start, end] = sentenceAround(i, marks);
    // The whole sentence is read even when `from` falls inside it; the positions found count from
    // `start`.
    const auto numbers = writtenNumbers(std::span(words).subspan(start, end - start));
    auto number = numbers.begin();
    while (i < end && i < to) {
      while (number != numbers.end() && start + number->first < i) ++number;
      if (!text.empty()) text += ' ';
      std::size_t last = i;
      // A number is used only if the range holds all of it. For one over words 3 to 5, `to` = 5
      // fails the test (3 + 3 > 5), and `from` = 4 has already skipped it; its words are then
      // written singly.
      if (number != numbers.end() && start + number->first == i && i + number->count <= to) {
        text += number->text;
        last = i + number->count - 1;
      } else {
        text += writtenWord(words, i, beginsSentence(i, marks));
      }
      if (marks && ends_.endsSentence(last)) text += markAfter(last);
      i = last + 1;
    }
  }
  return text;
}

}  // namespace platform::linux_backend

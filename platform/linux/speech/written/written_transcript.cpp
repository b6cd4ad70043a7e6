#include "platform/linux/speech/written/written_transcript.h"

#include <algorithm>

#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/question_openings.h"

namespace platform::linux_backend {

namespace {

// Enough of a sentence's first words to tell a question.
constexpr std::size_t kOpeningWords = 5;

}  // namespace

WrittenTranscript::WrittenTranscript(const NextWordModel& model, SentenceEndWeights weights)
    : ends_(model, weights) {}

void WrittenTranscript::addUtterance(std::span<const TimedWord> words) {
  ends_.add(words);
}

void WrittenTranscript::decide(std::span<const std::string> nextWords) {
  ends_.decide(nextWords);
}

void WrittenTranscript::close() {
  ends_.close();
}

bool WrittenTranscript::beginsSentence(std::size_t word, bool marks) const {
  return word == 0 || (marks && ends_.endsSentence(word - 1));
}

bool WrittenTranscript::nextBeginsSentence(bool marks) const {
  return beginsSentence(wordCount(), marks);
}

char WrittenTranscript::markAfter(std::size_t lastWord) const {
  std::size_t first = lastWord;
  while (first > 0 && !ends_.endsSentence(first - 1)) --first;
  const auto& words = ends_.words();
  const std::size_t count = std::min(kOpeningWords, words.size() - first);
  return opensQuestion(std::span(words).subspan(first, count)) ? '?' : '.';
}

std::string WrittenTranscript::written(std::size_t from, std::size_t to, bool marks) const {
  const auto& words = ends_.words();
  std::string text;
  for (std::size_t i = from; i < to && i < words.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += writtenWord(words, i, beginsSentence(i, marks));
    if (marks && ends_.endsSentence(i)) text += markAfter(i);
  }
  return text;
}

}  // namespace platform::linux_backend

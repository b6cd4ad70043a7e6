/*
 * Gives recognized lower-case words their written form. The text is split into words, the numbers
 * among them are found in one pass, and a second pass puts each number's digits in place of its
 * words and sends the remaining words through the capital rules. Those rules look at the
 * neighbouring words only for month names that are also ordinary words.
 */
#include "platform/linux/speech/written/capitals.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/linux/speech/written/proper_noun_lexicon.h"
#include "platform/linux/speech/written/spoken_numbers.h"
#include "platform/linux/speech/written/words.h"

namespace platform::linux_backend {

namespace {

constexpr std::string_view kMonthsAlsoWords[] = {"may", "march", "august"};

// Words after which one of those is a month: "in may", "since march", "last august".
constexpr std::string_view kBeforeMonths[] = {
    "in",  "since", "until", "till",   "last",   "next",  "of",      "early", "late",
    "mid", "by",    "from",  "during", "before", "after", "through", "every"};

// Words after which one is a month too: "may first", "march the third".
constexpr std::string_view kAfterMonths[] = {
    "first",      "second",     "third",     "fourth",    "fifth",       "sixth",
    "seventh",    "eighth",     "ninth",     "tenth",     "eleventh",    "twelfth",
    "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth",
    "nineteenth", "twentieth",  "twenty",    "thirtieth", "thirty"};

bool isFirstPerson(std::string_view word) {
  // The size check leaves out a bare "i'" with nothing after the apostrophe.
  return word == "i" || (word.starts_with("i'") && word.size() > 2);
}

bool isMonth(std::span<const std::string> words, std::size_t index) {
  if (!isOneOf(words[index], kMonthsAlsoWords)) return false;
  if (index > 0 && isOneOf(words[index - 1], kBeforeMonths)) return true;
  if (index + 1 < words.size()) {
    std::string_view next = words[index + 1];
    // Looks past "the": in "march the third" the word tested is "third", so "march" is a month.
    if (next == "the" && index + 2 < words.size()) next = words[index + 2];
    if (isOneOf(next, kAfterMonths)) return true;
  }
  return false;
}

std::string withCapital(std::string word) {
  // Only ASCII a to z is changed; an empty word or one starting with another byte comes back as it
  // was.
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
  }
  return word;
}

}  // namespace

std::string writtenWord(std::span<const std::string> words, std::size_t index,
                        bool beginsSentence) {
  const std::string& word = words[index];
  if (isFirstPerson(word)) return withCapital(word);
  // The table comes before the sentence rule because its spelling may have capitals beyond the
  // first letter.
  if (auto spelling = properNounSpelling(word)) return std::string(*spelling);
  if (beginsSentence || isMonth(words, index)) return withCapital(word);
  return word;
}

std::string writtenWords(const std::string& lowerCaseWords, bool firstBeginsSentence) {
  const auto words = wordsOf(lowerCaseWords);
  const auto numbers = writtenNumbers(words);
  auto number = numbers.begin();
  std::string text;
  for (std::size_t i = 0; i < words.size();) {
    if (i > 0) text += ' ';
    // Numbers come in word order and do not overlap, so one iterator keeps step with i. In "at
    // seven fifteen" the number starts at word 1 and covers 2 words: "at" is written, then "7:15",
    // and i moves to 3.
    if (number != numbers.end() && number->first == i) {
      text += number->text;
      i += number->count;
      ++number;
    } else {
      text += writtenWord(words, i, i == 0 && firstBeginsSentence);
      ++i;
    }
  }
  return text;
}

std::string withWrittenWords(std::string written, const std::string& lowerCaseWords,
                             bool firstBeginsSentence) {
  const std::string more = writtenWords(lowerCaseWords, firstBeginsSentence);
  // The space goes in only when both sides have text, so neither an empty start nor an empty
  // addition leaves a stray one.
  if (!written.empty() && !more.empty()) written += ' ';
  return written + more;
}

}  // namespace platform::linux_backend

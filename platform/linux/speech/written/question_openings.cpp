/*
 * Judges from its first few words whether a sentence is a question. The opening word picks the
 * test: an auxiliary needs a subject right after it, a contracted question word is enough alone,
 * and a plain question word needs an auxiliary nearby with no pronoun before it. Any other opening
 * counts as a statement.
 */
#include "platform/linux/speech/written/question_openings.h"

#include <algorithm>
#include <string_view>

#include "platform/linux/speech/written/proper_noun_lexicon.h"
#include "platform/linux/speech/written/words.h"

namespace platform::linux_backend {

namespace {

constexpr std::string_view kAuxiliaries[] = {
    "am",    "is",       "are",   "was",      "were",      "do",      "does",   "did",     "can",
    "could", "will",     "would", "shall",    "should",    "may",     "might",  "must",    "have",
    "has",   "had",      "isn't", "aren't",   "wasn't",    "weren't", "don't",  "doesn't", "didn't",
    "can't", "couldn't", "won't", "wouldn't", "shouldn't", "haven't", "hasn't", "hadn't"};

// Contractions are listed because they too mark a statement's subject: "when i'm home" stops at
// "i'm".
constexpr std::string_view kPronouns[] = {
    "i",      "you",   "he",      "she",    "it",    "we",      "they",   "me",    "him",    "her",
    "us",     "them",  "i'm",     "you're", "we're", "they're", "it's",   "he's",  "she's",  "i've",
    "you've", "we've", "they've", "i'd",    "you'd", "i'll",    "you'll", "we'll", "they'll"};

// What can follow an auxiliary as the subject of a question.
constexpr std::string_view kSubjectStarts[] = {
    "i",          "you",     "he",       "she",       "it",       "we",
    "they",       "there",   "this",     "that",      "these",    "those",
    "the",        "a",       "an",       "my",        "your",     "his",
    "her",        "our",     "their",    "its",       "anyone",   "anybody",
    "anything",   "someone", "somebody", "something", "everyone", "everybody",
    "everything", "any",     "some",     "all",       "no",       "not"};

constexpr std::string_view kQuestionWords[] = {"what", "where", "when",  "why", "who",
                                               "whom", "whose", "which", "how"};

// Question words contracted with "is": "what's your name".
constexpr std::string_view kContractedQuestions[] = {"what's", "where's", "when's",
                                                     "why's",  "who's",   "how's"};

// How far after the question word the auxiliary may come: "what time is it", "how much
// does it cost", "which of these is yours".
constexpr std::size_t kAuxiliaryReach = 3;

}  // namespace

bool opensQuestion(std::span<const std::string> firstWords) {
  if (firstWords.empty()) return false;
  const std::string_view first = firstWords[0];
  const std::string_view second = firstWords.size() > 1 ? std::string_view(firstWords[1]) : "";
  if (isOneOf(first, kAuxiliaries)) {
    // A name can be the subject as well, so "is chicago" passes through the lexicon although no
    // list holds it.
    return isOneOf(second, kSubjectStarts) || properNounSpelling(second).has_value();
  }
  if (isOneOf(first, kContractedQuestions)) return true;
  if (!isOneOf(first, kQuestionWords)) return false;
  // Settled before the search below, which would find no auxiliary in "how about lunch" and call
  // it a statement.
  if (second == "about") return first == "how" || first == "what";
  // Whichever comes first decides. "what time is it" passes "time" and finds "is" at index 2,
  // before "it" is reached; "when i got home" meets "i" at index 1 and is a statement. Index 3 is
  // the last one tried, as in "which of these is yours".
  for (std::size_t i = 1; i < firstWords.size() && i <= kAuxiliaryReach; ++i) {
    if (isOneOf(firstWords[i], kPronouns)) return false;
    if (isOneOf(firstWords[i], kAuxiliaries)) return true;
  }
  return false;
}

}  // namespace platform::linux_backend

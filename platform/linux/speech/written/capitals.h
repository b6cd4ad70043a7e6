#pragma once

#include <span>
#include <string>

namespace platform::linux_backend {

// How the word at `index` of a run of lower-case words is written: with a capital when it
// begins a sentence, when it is "I" or one of its contractions, when it is a word always
// written with a capital ("monday", "chicago"), and for the month names that are also
// ordinary words ("may", "march", "august") where the words around them show a date ("in
// may", "next march", "may first"). Other words keep their case.
std::string writtenWord(std::span<const std::string> words, std::size_t index, bool beginsSentence);

// Words split at spaces, written as above with their numbers in digits where a writer puts
// them, and joined by single spaces, with no sentence ends inside them; the first begins a
// sentence when told so.
std::string writtenWords(const std::string& lowerCaseWords, bool firstBeginsSentence);

// Text already written, then more words written as above, joined by a single space.
std::string withWrittenWords(std::string written, const std::string& lowerCaseWords,
                             bool firstBeginsSentence);

}  // namespace platform::linux_backend

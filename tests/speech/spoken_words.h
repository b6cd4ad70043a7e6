#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/speech/written/timed_word.h"

namespace speech_test {

// Words of a third of a second each, close together; "/" stands for a pause of `pause`
// seconds. Times count from the start of the utterance.
inline std::vector<platform::linux_backend::TimedWord> spoken(const std::string& text,
                                                              double pause = 0.6) {
  std::vector<platform::linux_backend::TimedWord> words;
  std::istringstream stream(text);
  double at = 0;
  for (std::string word; stream >> word;) {
    if (word == "/") {
      at += pause;
      continue;
    }
    words.push_back({word, at, at + 0.3});
    at += 0.32;
  }
  return words;
}

inline std::vector<std::string> plainWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace speech_test

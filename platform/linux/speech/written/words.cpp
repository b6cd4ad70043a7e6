/*
 * Stream extraction skips runs of white space, so no word is empty and blank text gives an empty
 * list.
 */
#include "platform/linux/speech/written/words.h"

#include <sstream>

namespace platform::linux_backend {

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(std::move(word));
  return words;
}

}  // namespace platform::linux_backend

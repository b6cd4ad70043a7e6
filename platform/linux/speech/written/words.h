#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// The words of a decoder's text, split at white space.
std::vector<std::string> wordsOf(const std::string& text);

// Whether `word` is one of a table's words.
template <std::size_t N>
bool isOneOf(std::string_view word, const std::string_view (&words)[N]) {
  return std::ranges::find(words, word) != std::end(words);
}

}  // namespace platform::linux_backend

#pragma once

#include <string>
#include <vector>

namespace platform::linux_backend {

// The words of a decoder's text, split at white space.
std::vector<std::string> wordsOf(const std::string& text);

}  // namespace platform::linux_backend

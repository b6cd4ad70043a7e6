#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// The bytes of a token as GPT-2's byte-level BPE writes it: each byte stands for a printable
// character, those that are not printable moved to U+0100 and beyond. Throws ModelFormatError
// on a character, or ill-formed UTF-8, that stands for no byte.
std::string bytesOfByteLevelToken(std::string_view token);

// The tokens of a checkpoint's vocab.json in order of their ids, as bytes. Throws
// ModelFormatError unless the ids are 0 to n-1, each once.
std::vector<std::string> vocabularyFromJson(std::string_view vocabularyJson);

}  // namespace platform::linux_backend

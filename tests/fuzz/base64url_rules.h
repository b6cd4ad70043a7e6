// The decoding rule for base64url fields, written out on its own so that fuzz targets can
// hold the decoder to it: "-" and "_" stand for "+" and "/", the text is padded with "="
// to a multiple of 4, and then only strict standard base64 is accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

inline bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The number of bytes the text decodes to, or nothing when the rule refuses it.
inline std::optional<std::size_t> decodedLength(std::string_view text) {
  std::string padded(text);
  for (char& c : padded) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (padded.size() % 4 != 0) padded.push_back('=');
  std::size_t letters = 0;
  while (letters < padded.size() && isBase64Letter(padded[letters])) ++letters;
  const std::size_t padding = padded.size() - letters;
  if (padding > 2) return std::nullopt;
  for (std::size_t i = letters; i < padded.size(); ++i) {
    if (padded[i] != '=') return std::nullopt;
  }
  return padded.size() / 4 * 3 - padding;
}

}  // namespace fuzzing

// base64url both ways: the input is decoded as text and encoded as bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/base64url.h"
#include "tests/fuzz/base64url_rules.h"

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '-' || c == '+' ? 62 : 63;
}

// The text as the encoder would write it: the URL alphabet, no padding.
std::string canonical(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '=') continue;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

void checkDecoding(std::string_view text) {
  const auto decoded = platform::base64urlDecode(text);
  const auto expected = fuzzing::decodedLength(text);
  if (decoded.has_value() != expected.has_value()) std::abort();
  if (!decoded) return;
  if (decoded->size() != *expected) std::abort();

  // Encoding gives back the text in canonical form. Only the bits of the last character
  // that carry no byte may differ (the encoder writes them as zeros).
  const auto again = platform::base64urlEncode(*decoded);
  const auto wanted = canonical(text);
  if (again.size() != wanted.size()) std::abort();
  if (again.empty()) return;
  if (again.compare(0, again.size() - 1, wanted, 0, wanted.size() - 1) != 0) std::abort();
  const int unusedBits = wanted.size() % 4 == 2 ? 4 : wanted.size() % 4 == 3 ? 2 : 0;
  const int mask = 0x3f & ~((1 << unusedBits) - 1);
  if (sextet(again.back()) != (sextet(wanted.back()) & mask)) std::abort();
  if (platform::base64urlDecode(again) != decoded) std::abort();
}

void checkEncoding(std::span<const std::uint8_t> bytes) {
  const auto text = platform::base64urlEncode(bytes);
  if (text.size() != (bytes.size() * 4 + 2) / 3) std::abort();
  for (char c : text) {
    if (!(fuzzing::isBase64Letter(c) || c == '-' || c == '_') || c == '+' || c == '/') std::abort();
  }
  const auto decoded = platform::base64urlDecode(text);
  if (!decoded || !std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkDecoding(std::string_view(reinterpret_cast<const char*>(data), size));
  checkEncoding(std::span<const std::uint8_t>(data, size));
  return 0;
}

/*
 * Converts between bytes and unpadded base64url on top of OpenSSL's block codec, which knows only
 * the standard alphabet with padding. Encoding translates the codec's output; decoding first
 * restores the standard letters and the padding, then checks the text, and only then hands it to
 * the codec.
 */
#include "platform/base64url.h"

#include <openssl/evp.h>

#include <algorithm>

namespace platform {

namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// OpenSSL's block decoder skips surrounding white space and accepts padding anywhere
// in the last quantum, so the text is checked strictly before it gets there.
bool isStrictPaddedBase64(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  const auto firstPad = text.find('=');
  const auto body = text.substr(0, firstPad == std::string_view::npos ? text.size() : firstPad);
  if (!std::all_of(body.begin(), body.end(), isBase64Letter)) return false;
  // Everything from the first '=' on counts as padding, so "A=BC" has 3 and fails. A lone letter
  // "A" arrives as "A===" and fails the same way.
  const auto padding = text.size() - body.size();
  return padding <= 2 && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(body.size()),
                                     text.end(), [](char c) { return c == '='; });
}

}  // namespace

std::string base64urlEncode(std::span<const std::uint8_t> bytes) {
  // Four letters per started group of three bytes, plus the NUL the encoder writes: 4 bytes need 4
  // * 2 + 1 = 9.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  std::erase(text, '=');
  return text;
}

std::optional<std::vector<std::uint8_t>> base64urlDecode(std::string_view text) {
  std::string standard(text);
  std::replace(standard.begin(), standard.end(), '-', '+');
  std::replace(standard.begin(), standard.end(), '_', '/');
  while (standard.size() % 4 != 0) standard.push_back('=');
  if (!isStrictPaddedBase64(standard)) return std::nullopt;

  std::vector<std::uint8_t> bytes(standard.size() / 4 * 3);
  // Empty text is a valid empty result, and leaving here keeps `standard.end() - 2` below in
  // range.
  if (bytes.empty()) return bytes;
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                      static_cast<int>(standard.size()));
  if (length < 0) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  const auto padding =
      static_cast<std::size_t>(std::count(standard.end() - 2, standard.end(), '='));
  // "QQ" was padded to "QQ==", which decodes to 3 bytes; taking off 2 leaves the single byte 0x41.
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

}  // namespace platform

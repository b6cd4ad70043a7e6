/*
 * Checks base64url in both directions: the encoder writes one form only, and the decoder takes the
 * URL and standard alphabets, padded or not, but nothing looser.
 */
#include "platform/base64url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base64urlEncode, UsesTheUrlAlphabetWithoutPadding) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // One byte gives two characters: fb splits into 62 and, with four zero bits added, 48, which are
  // "-" and "w".
  const Case cases[] = {
      {{}, ""},
      {{0xfb}, "-w"},
      {{0xfb, 0xff}, "-_8"},  // two bytes give three characters
      {{0xfb, 0xff, 0xbf}, "-_-_"},
      {{'h', 'e', 'l', 'l', 'o'}, "aGVsbG8"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64urlEncode(c.bytes), c.text);
}

TEST(Base64urlDecode, AcceptsUrlAndStandardFormsAlike) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"-_8", {0xfb, 0xff}},
      {"+/8=", {0xfb, 0xff}},
      {"+/8", {0xfb, 0xff}},
      {"-_-_", {0xfb, 0xff, 0xbf}},
      {"aGVsbG8", {'h', 'e', 'l', 'l', 'o'}},
      {"aGVsbG8=", {'h', 'e', 'l', 'l', 'o'}},
      {"AA", {0}},
      {"AAAA", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto decoded = base64urlDecode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64urlDecode, RefusesAnythingLenient) {
  // Padding must complete a group of four, so "AAA==" is one sign too long. The explicit length
  // keeps the zero byte inside the last text.
  for (const std::string& text :
       std::vector<std::string>{"abcde", "a", "AA AA", " AAAA", "AAAA ", "AA\nAA", "AA=A",
                                "A===", "====", "AAA==", "!!", "AA.A", std::string("AA\0A", 4)}) {
    EXPECT_FALSE(base64urlDecode(text)) << text;
  }
}

TEST(Base64url, RoundTripsEveryLength) {
  Bytes bytes;
  // Lengths 0 to 39 meet each remainder of division by three many times.
  for (int length = 0; length < 40; ++length) {
    const auto decoded = base64urlDecode(base64urlEncode(bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
    // Added after the check, so each round tests exactly `length` bytes. The cast wraps: 251 is
    // followed by 288 - 256 = 32.
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 251));
  }
}

}  // namespace
}  // namespace platform

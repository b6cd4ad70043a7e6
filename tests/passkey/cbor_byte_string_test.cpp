/*
 * Checks that one encoded CBOR byte string is unwrapped to its content, and that the input is
 * refused unless it is exactly one such string with a stated length. Small helpers build long
 * inputs from a header and filler bytes.
 */
#include "platform/linux/passkey/cbor_byte_string.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::linux_passkey {
namespace {

using passkey::Bytes;

Bytes repeated(std::size_t count) {
  return Bytes(count, 0xab);
}

Bytes joined(Bytes header, const Bytes& content) {
  header.insert(header.end(), content.begin(), content.end());
  return header;
}

TEST(CborByteStringContent, UnwrapsEveryLengthForm) {
  // Lengths up to 23 sit in the first byte, 0x40 plus the length, so 0x57 means 23. From 0x58 on,
  // 1, 2, 4 or 8 length bytes follow, highest first: 01 00 is 256. Longer forms than needed are
  // accepted, such as four bytes for a length of 5.
  const struct {
    const char* name;
    Bytes encoded;
    Bytes content;
  } cases[] = {
      {"empty", {0x40}, {}},
      {"short", {0x43, 1, 2, 3}, {1, 2, 3}},
      {"23 bytes", joined({0x57}, repeated(23)), repeated(23)},
      {"one length byte", joined({0x58, 37}, repeated(37)), repeated(37)},
      {"two length bytes", joined({0x59, 0x01, 0x00}, repeated(256)), repeated(256)},
      {"four length bytes", joined({0x5a, 0, 0, 0, 5}, repeated(5)), repeated(5)},
      {"eight length bytes", joined({0x5b, 0, 0, 0, 0, 0, 0, 0, 2}, repeated(2)), repeated(2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cborByteStringContent(c.encoded.data(), c.encoded.size()), c.content) << c.name;
  }
}

TEST(CborByteStringContent, RefusesAnythingElse) {
  // The last row states a length of 2^64 - 1. Adding the nine header bytes to it would wrap round
  // to 8, so it has to be compared without such a sum.
  const struct {
    const char* name;
    Bytes encoded;
  } cases[] = {
      {"nothing", {}},
      {"text string", {0x63, 'a', 'b', 'c'}},
      {"unsigned integer", {0x18, 37}},
      {"indefinite length", {0x5f, 0x41, 1, 0xff}},
      {"reserved length form", {0x5c, 1}},
      {"one byte short", {0x43, 1, 2}},
      {"one byte over", {0x42, 1, 2, 3}},
      {"length bytes cut off", {0x59, 0x01}},
      {"length beyond the data", {0x5b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cborByteStringContent(c.encoded.data(), c.encoded.size()), std::nullopt) << c.name;
  }
  EXPECT_EQ(cborByteStringContent(nullptr, 3), std::nullopt);
}

}  // namespace
}  // namespace platform::linux_passkey

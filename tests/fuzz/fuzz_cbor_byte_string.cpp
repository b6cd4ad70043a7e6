// Any bytes as the authenticator data libfido2 hands back. What is accepted is exactly the
// bytes after a byte-string header that announces their number; written again with the
// shortest header, the content reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/linux/passkey/cbor_byte_string.h"

namespace {

std::vector<unsigned char> withShortestHeader(const std::vector<unsigned char>& content) {
  const std::uint64_t length = content.size();
  std::vector<unsigned char> encoded;
  if (length < 24) {
    encoded.push_back(static_cast<unsigned char>(0x40 | length));
  } else {
    const int lengthBytes = length <= 0xff         ? 1
                            : length <= 0xffff     ? 2
                            : length <= 0xffffffff ? 4
                                                   : 8;
    encoded.push_back(static_cast<unsigned char>(lengthBytes == 1   ? 0x58
                                                 : lengthBytes == 2 ? 0x59
                                                 : lengthBytes == 4 ? 0x5a
                                                                    : 0x5b));
    for (int i = lengthBytes - 1; i >= 0; --i) {
      encoded.push_back(static_cast<unsigned char>(length >> (8 * i)));
    }
  }
  encoded.insert(encoded.end(), content.begin(), content.end());
  return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto content = platform::linux_passkey::cborByteStringContent(data, size);
  if (!content) return 0;
  if ((data[0] >> 5) != 2 || content->size() >= size) std::abort();
  const std::size_t header = size - content->size();
  if (header != 1 && header != 2 && header != 3 && header != 5 && header != 9) std::abort();
  if (!std::equal(content->begin(), content->end(), data + header)) std::abort();

  const auto again = withShortestHeader(*content);
  if (platform::linux_passkey::cborByteStringContent(again.data(), again.size()) != content) {
    std::abort();
  }
  return 0;
}

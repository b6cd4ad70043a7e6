/*
 * Unwraps a CBOR byte string: the first byte gives the type and either the length or how many
 * length bytes follow, and the rest must match that length exactly.
 */
#include "platform/linux/passkey/cbor_byte_string.h"

#include <cstdint>

namespace platform::linux_passkey {

std::optional<passkey::Bytes> cborByteStringContent(const unsigned char* data, std::size_t size) {
  constexpr unsigned majorByteString = 2;
  if (data == nullptr || size == 0 || (data[0] >> 5) != majorByteString) return std::nullopt;
  const unsigned additional = data[0] & 0x1fu;
  std::uint64_t length = additional;
  std::size_t header = 1;
  if (additional >= 24) {
    // 24..27 give the length in the next 1, 2, 4 or 8 bytes; 28..31 are reserved or
    // indefinite, which libfido2 never produces.
    if (additional > 27) return std::nullopt;
    const std::size_t lengthBytes = std::size_t{1} << (additional - 24);
    if (size < 1 + lengthBytes) return std::nullopt;
    length = 0;
    // Big-endian: 0x01 0x2C gives 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | data[1 + i];
    header += lengthBytes;
  }
  // The earlier size checks ensure the header fits, so this subtraction cannot wrap.
  if (length != size - header) return std::nullopt;
  return passkey::Bytes(data + header, data + size);
}

}  // namespace platform::linux_passkey

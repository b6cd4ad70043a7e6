#pragma once

#include <cstddef>
#include <optional>

#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// The content of one whole CBOR byte string (major type 2, definite length), such as the
// authenticator data libfido2 hands back. Nothing when the bytes are anything else or
// carry more or fewer bytes than the header announces.
std::optional<passkey::Bytes> cborByteStringContent(const unsigned char* data, std::size_t size);

}  // namespace platform::linux_passkey

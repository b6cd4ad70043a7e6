#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_passkey {

// The longest host name DNS can carry, in its ASCII form without a final dot.
inline constexpr std::size_t maximumHostNameLength = 253;

// The canonical form of a host name: IDNA (UTS #46, non-transitional) ASCII labels in lower
// case. Nothing for text that is no plain host name: empty, longer than 253 bytes, with a
// NUL or other control character, a scheme, user, port, path, query or fragment, an empty
// label, a final dot, a label that is not letters, digits and inner hyphens, or an all-digit
// last label (an IPv4 address), or a name that is not already in that form apart from ASCII
// letter case (fullwidth forms, invisible characters, unnormalised or upper-case Unicode).
std::optional<std::string> canonicalHostName(std::string_view text);

}  // namespace platform::linux_passkey

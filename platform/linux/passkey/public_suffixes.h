#pragma once

#include <optional>
#include <string>

namespace platform::linux_passkey {

// The registrable domain of a canonical host name (its public suffix and one label more),
// after the Public Suffix List as the system's libpsl has it, private suffixes included.
// Nothing for a public suffix itself, a bare top-level name, or when no list can be read.
std::optional<std::string> registrableDomain(const std::string& canonicalHost);

}  // namespace platform::linux_passkey

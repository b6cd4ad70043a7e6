#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_passkey {

// Copies exactly `size` bytes at `offset` of an image into `into`; false when they are not
// all there. An executable is read in the few places its headers point at, not whole.
using ReadAt = std::function<bool(void* into, std::size_t size, std::uint64_t offset)>;

// The contents of the named section of the ELF64 image that `read` gives, or nothing when
// the image is not ELF64, has no such section or cannot be read where its headers point.
std::optional<std::string> readElfSection(const ReadAt& read, const std::string& name);

// The value of `key` in entitlements text (a JSON object from entitlement key to value)
// when it is a list of strings; nothing for any other shape.
std::optional<std::vector<std::string>> entitlementStringList(std::string_view text,
                                                              std::string_view key);

}  // namespace platform::linux_passkey

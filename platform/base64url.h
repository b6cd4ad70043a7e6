#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// RFC 4648 section 5, without padding. Zero bytes give the empty text.
std::string base64urlEncode(std::span<const std::uint8_t> bytes);

// Accepts base64url and standard base64 alike, padded or not, and nothing else: any
// character outside the alphabet (white space included) or misplaced padding fails.
std::optional<std::vector<std::uint8_t>> base64urlDecode(std::string_view text);

}  // namespace platform

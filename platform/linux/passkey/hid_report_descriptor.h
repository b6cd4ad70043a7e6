#pragma once

#include <cstdint>
#include <span>

namespace platform::linux_passkey {

// Whether a HID report descriptor declares the FIDO usage page (0xF1D0).
bool declaresFidoUsagePage(std::span<const std::uint8_t> reportDescriptor);

}  // namespace platform::linux_passkey

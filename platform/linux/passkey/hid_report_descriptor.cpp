#include "platform/linux/passkey/hid_report_descriptor.h"

namespace platform::linux_passkey {

namespace {

constexpr std::uint32_t fidoUsagePage = 0xF1D0;
// HID item prefixes: a long item, and the tag and type bits of a short Usage Page item.
constexpr std::uint8_t longItem = 0xFE;
constexpr std::uint8_t usagePageItem = 0x04;
constexpr std::uint8_t tagAndTypeMask = 0xFC;

}  // namespace

bool declaresFidoUsagePage(std::span<const std::uint8_t> descriptor) {
  std::size_t at = 0;
  while (at < descriptor.size()) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == longItem) {
      if (at + 1 >= descriptor.size()) return false;
      at += 3 + descriptor[at + 1];
      continue;
    }
    const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    if (at + 1 + size > descriptor.size()) return false;
    if ((prefix & tagAndTypeMask) == usagePageItem) {
      std::uint32_t page = 0;
      for (std::size_t i = 0; i < size; ++i)
        page |= std::uint32_t{descriptor[at + 1 + i]} << (8 * i);
      if (page == fidoUsagePage) return true;
    }
    at += 1 + size;
  }
  return false;
}

}  // namespace platform::linux_passkey

// Any bytes as the report descriptor of a hidraw device. Finding the FIDO usage page depends
// only on the items up to it: what follows cannot take it back, and a whole item before it
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/passkey/hid_report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using platform::linux_passkey::declaresFidoUsagePage;
  const std::span<const std::uint8_t> descriptor(data, size);
  const bool fido = declaresFidoUsagePage(descriptor);

  // Usage Page (Generic Desktop), then the descriptor.
  std::vector<std::uint8_t> after{0x05, 0x01};
  after.insert(after.end(), descriptor.begin(), descriptor.end());
  if (declaresFidoUsagePage(after) != fido) std::abort();

  if (fido) {
    std::vector<std::uint8_t> longer(descriptor.begin(), descriptor.end());
    longer.insert(longer.end(), {0xFE, 0xFF, 0x00, 0x07});
    if (!declaresFidoUsagePage(longer)) std::abort();
  }
  return 0;
}

// Any bytes as the host executable whose entitlements section is read, and as the text of
// such a section. A section comes from the image itself, and a value is read only from a
// JSON object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/passkey/elf_entitlements.h"
#include "platform/linux/passkey/entitlements_section.h"

namespace {

namespace lp = platform::linux_passkey;

constexpr std::string_view key = "com.apple.developer.associated-domains";

void checkText(std::string_view text) {
  const auto value = lp::entitlementStringList(text, key);
  if (value && text.find('{') == std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const lp::ReadAt read = [&](void* into, std::size_t count, std::uint64_t offset) {
    if (offset > size || count > size - offset) return false;
    std::memcpy(into, data + offset, count);
    return true;
  };
  const auto section = lp::readElfSection(read, lp::entitlementsSectionName);
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  if (section) {
    if (image.find(*section) == std::string_view::npos) std::abort();
    checkText(*section);
  }
  checkText(image);
  return 0;
}

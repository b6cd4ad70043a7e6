/*
 * Recognises FIDO keys by the report descriptors in sysfs, then tries to open each one's device
 * node to learn whether this user can. Nodes that open are closed again and left out; the rest are
 * returned with the system's reason and the owning group.
 */
#include "platform/linux/passkey/hidraw_devices.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/linux/passkey/hid_report_descriptor.h"

namespace platform::linux_passkey {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  // A file that can't be opened gives no bytes, so its device is passed over as not FIDO.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string groupOf(const fs::path& node) {
  struct stat status {};
  if (stat(node.c_str(), &status) != 0) return {};
  group entry{};
  group* found = nullptr;
  std::array<char, 4096> buffer{};
  // A group id without an entry still returns 0 but leaves `found` null, hence both checks.
  if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return {};
  }
  return found->gr_name;
}

}  // namespace

std::vector<UnopenableKey> unopenableFidoDevices(const fs::path& hidrawClass,
                                                 const fs::path& devices) {
  std::vector<UnopenableKey> unopenable;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(hidrawClass, error)) {
    const auto descriptor = fileBytes(entry.path() / "device" / "report_descriptor");
    if (!declaresFidoUsagePage(descriptor)) continue;
    const auto node = devices / entry.path().filename();
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      continue;
    }
    // Taken before groupOf runs, since its calls can overwrite errno.
    const auto reason = std::error_code(errno, std::generic_category()).message();
    unopenable.push_back({node.string(), reason, groupOf(node)});
  }
  // Sorted as text, so hidraw10 comes before hidraw2.
  std::sort(unopenable.begin(), unopenable.end(),
            [](const auto& a, const auto& b) { return a.device < b.device; });
  return unopenable;
}

}  // namespace platform::linux_passkey

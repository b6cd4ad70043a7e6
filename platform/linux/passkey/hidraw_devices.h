#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::linux_passkey {

// A FIDO security key the system sees that this user cannot open: libfido2's discovery
// skips it, as if no key were there.
struct UnopenableKey {
  std::string device;  // its device node
  std::string reason;  // why opening it failed
  std::string group;   // the group that owns the node; empty when unknown
  bool operator==(const UnopenableKey&) const = default;
};

// The FIDO devices listed under `hidrawClass` (/sys/class/hidraw) whose node in `devices`
// (/dev) cannot be opened for reading and writing.
std::vector<UnopenableKey> unopenableFidoDevices(
    const std::filesystem::path& hidrawClass = "/sys/class/hidraw",
    const std::filesystem::path& devices = "/dev");

}  // namespace platform::linux_passkey

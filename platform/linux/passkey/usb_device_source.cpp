/*
 * Finds and opens security keys through libfido2, which the constructor initialises first. The
 * names connected() returns are device paths, and open() takes such a path.
 */
#include "platform/linux/passkey/usb_device_source.h"

#include <memory>

#include "platform/linux/passkey/fido_library.h"

namespace platform::linux_passkey {

namespace {

// More keys than anyone connects at once.
constexpr std::size_t maximumKeys = 16;

}  // namespace

UsbDeviceSource::UsbDeviceSource() {
  initialiseFido();
}

std::vector<std::string> UsbDeviceSource::connected() {
  fido_dev_info_t* found = fido_dev_info_new(maximumKeys);
  if (found == nullptr) return {};
  std::size_t count = 0;
  std::vector<std::string> names;
  // None connected is a count of zero, not an error.
  if (fido_dev_info_manifest(found, maximumKeys, &count) == FIDO_OK) {
    for (std::size_t i = 0; i < count; ++i) {
      if (const char* path = fido_dev_info_path(fido_dev_info_ptr(found, i))) {
        names.emplace_back(path);
      }
    }
  }
  // Freed with the length it was allocated with, not `count`. The paths belong to this list, so
  // they are copied into `names` before.
  fido_dev_info_free(&found, maximumKeys);
  return names;
}

// The caller owns the device returned; one that fails to open is freed here.
fido_dev_t* UsbDeviceSource::open(const std::string& name) {
  fido_dev_t* device = fido_dev_new();
  if (device == nullptr) return nullptr;
  if (fido_dev_open(device, name.c_str()) != FIDO_OK) {
    fido_dev_free(&device);
    return nullptr;
  }
  return device;
}

std::vector<UnopenableKey> UsbDeviceSource::unopenableKeys() {
  return unopenableFidoDevices();
}

}  // namespace platform::linux_passkey

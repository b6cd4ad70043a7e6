#pragma once

#include "platform/linux/passkey/fido_device_source.h"

namespace platform::linux_passkey {

// The security keys the system sees (USB HID, through libfido2's own discovery).
class UsbDeviceSource final : public FidoDeviceSource {
 public:
  UsbDeviceSource();
  std::vector<std::string> connected() override;
  fido_dev_t* open(const std::string& name) override;
  // FIDO devices under /sys/class/hidraw whose /dev node this user cannot open.
  std::vector<UnopenableKey> unopenableKeys() override;
};

}  // namespace platform::linux_passkey

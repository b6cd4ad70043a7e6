#pragma once

#include <fido.h>

#include <string>
#include <vector>

#include "platform/linux/passkey/hidraw_devices.h"

namespace platform::linux_passkey {

// Where security keys come from: the keys the system sees, or, in the test build, software
// keys attached through libfido2's own device I/O hooks. Calls may come from any thread.
class FidoDeviceSource {
 public:
  virtual ~FidoDeviceSource() = default;
  // The keys connected now, as names that open() takes. None connected is an empty list.
  virtual std::vector<std::string> connected() = 0;
  // A new device, opened on the named key, or nullptr when it can't be opened. The caller
  // closes it with fido_dev_close and frees it with fido_dev_free.
  virtual fido_dev_t* open(const std::string& name) = 0;
  // Keys that are connected but that this user cannot open, which connected() leaves out.
  virtual std::vector<UnopenableKey> unopenableKeys() = 0;
};

}  // namespace platform::linux_passkey

#pragma once

#include "platform/passkey_os_version.h"

namespace platform::linux_passkey {

// Every passkey service has a Linux backend, so the system counts as recent enough for
// any version the logic asks about.
class LinuxOperatingSystem final : public passkey::OperatingSystem {
 public:
  bool isAtLeast(passkey::OperatingSystemVersion /*version*/) const override { return true; }
};

}  // namespace platform::linux_passkey

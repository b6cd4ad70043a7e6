#pragma once

#include "platform/system.h"

namespace platform::linux_backend {

// The Linux backends provide every service the logic asks a version about.
class LinuxSystemInfo : public SystemInfo {
 public:
  bool isOperatingSystemAtLeast(OperatingSystemVersion) const override { return true; }
};

}  // namespace platform::linux_backend

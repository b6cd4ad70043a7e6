#pragma once

namespace platform {

struct OperatingSystemVersion {
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;
};

// The run-time operating-system version test.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual bool isOperatingSystemAtLeast(OperatingSystemVersion version) const = 0;
};

}  // namespace platform

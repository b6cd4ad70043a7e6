#pragma once

namespace platform::passkey {

struct OperatingSystemVersion {
  int majorVersion = 0;
  int minorVersion = 0;
  int patchVersion = 0;
};

// The run-time operating-system version test.
class OperatingSystem {
 public:
  virtual ~OperatingSystem() = default;
  virtual bool isAtLeast(OperatingSystemVersion version) const = 0;
};

}  // namespace platform::passkey

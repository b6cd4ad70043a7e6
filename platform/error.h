#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// An error raised by a platform service. Its what() is the sentence a user is shown,
// so it can travel through the engines unchanged.
class PlatformError : public std::runtime_error {
 public:
  explicit PlatformError(const std::string& localizedDescription)
      : std::runtime_error(localizedDescription) {}
  std::string localizedDescription() const { return what(); }
};

}  // namespace platform

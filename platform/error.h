#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

// An error raised by a platform service. Its what() is the sentence a user is shown,
// so it can travel through the engines unchanged.
//
// It keeps its own copy of the sentence instead of deriving from std::runtime_error, whose
// copies share one message buffer through a count kept inside libstdc++: errors are handed
// between threads, and ThreadSanitizer cannot see that count.
class PlatformError : public std::exception {
 public:
  explicit PlatformError(std::string localizedDescription)
      : localizedDescription_(std::move(localizedDescription)) {}
  const char* what() const noexcept override { return localizedDescription_.c_str(); }
  std::string localizedDescription() const { return localizedDescription_; }

 private:
  std::string localizedDescription_;
};

}  // namespace platform

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform::linux_backend {

// How many threads the next decode gets, from how busy other processes kept the cores this
// process may run on since the last one asked: its own use is taken from the cores' and the
// rest is theirs.
class DecoderThreads {
 public:
  DecoderThreads();
  int next();

 private:
  struct Sample {
    std::chrono::steady_clock::time_point when;
    double ownSeconds = 0;   // this process's processor time
    double busySeconds = 0;  // the allowed cores' busy time
    int allowedCores = 1;
  };
  static std::optional<Sample> take();

  std::optional<Sample> last_;
  int threads_;
};

}  // namespace platform::linux_backend

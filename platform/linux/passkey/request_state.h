#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/passkey/opened_key.h"

namespace platform::linux_passkey {

using Clock = std::chrono::steady_clock;

// The cancellation of one request, shared by its worker and whoever may end it early (a
// dismissed prompt, the environment going away, process exit).
class RequestState {
 public:
  explicit RequestState(Clock::time_point requestDeadline) : deadline(requestDeadline) {}

  // Marks the request cancelled, cancels it on every key it has open and wakes its waits.
  void cancel();
  bool cancelled() const;
  // Keys opened from now on are cancelled with the request.
  void track(const std::shared_ptr<OpenedKey>& key);
  // Waits until the request is cancelled or `until` passes; true when cancelled.
  bool waitUntil(Clock::time_point until);

  // When the request gives up on its own.
  const Clock::time_point deadline;

 private:
  mutable std::mutex lock;
  std::condition_variable changed;
  bool isCancelled = false;
  std::vector<std::weak_ptr<OpenedKey>> keys;
};

}  // namespace platform::linux_passkey

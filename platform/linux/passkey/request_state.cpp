#include "platform/linux/passkey/request_state.h"

namespace platform::linux_passkey {

void RequestState::cancel() {
  std::vector<std::shared_ptr<OpenedKey>> open;
  {
    std::lock_guard guard(lock);
    isCancelled = true;
    for (const auto& weak : keys) {
      if (auto key = weak.lock()) open.push_back(std::move(key));
    }
  }
  changed.notify_all();
  for (const auto& key : open) key->cancel();
}

bool RequestState::cancelled() const {
  std::lock_guard guard(lock);
  return isCancelled;
}

void RequestState::track(const std::shared_ptr<OpenedKey>& key) {
  bool cancelNow = false;
  {
    std::lock_guard guard(lock);
    keys.push_back(key);
    cancelNow = isCancelled;
  }
  if (cancelNow) key->cancel();
}

bool RequestState::waitUntil(Clock::time_point until) {
  std::unique_lock guard(lock);
  return changed.wait_until(guard, until, [&] { return isCancelled; });
}

}  // namespace platform::linux_passkey

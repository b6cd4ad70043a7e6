/*
 * Keeps the attached flag and the event counters behind one mutex: connections report events, and
 * tests block on changed_ until a counter is high enough. The counters only grow, so a wait that
 * starts after its event returns at once.
 */
#include "tests/passkey/soft_key/soft_key.h"

namespace soft_key {

bool SoftKey::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

void SoftKey::detach() {
  std::lock_guard lock(mutex_);
  attached_ = false;
}

void SoftKey::noteAwaitingTouch() {
  {
    std::lock_guard lock(mutex_);
    ++touchWaits_;
  }
  changed_.notify_all();
}

void SoftKey::noteKeepaliveSent() {
  {
    std::lock_guard lock(mutex_);
    ++keepalives_;
  }
  changed_.notify_all();
}

void SoftKey::noteCancelled() {
  // No notification here, since neither wait looks at cancellations_.
  std::lock_guard lock(mutex_);
  ++cancellations_;
}

void SoftKey::waitUntilAwaitingTouch() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return touchWaits_ > 0; });
}

void SoftKey::waitForKeepalives(int count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this, count] { return keepalives_ >= count; });
}

int SoftKey::cancellations() const {
  std::lock_guard lock(mutex_);
  return cancellations_;
}

}  // namespace soft_key

#pragma once

#include <condition_variable>
#include <mutex>

#include "tests/passkey/soft_key/authenticator.h"

namespace soft_key {

// One attached software key: its authenticator, and what tests may watch of it.
class SoftKey {
 public:
  SoftKey(int number, const KeyOptions& options) : number_(number), authenticator_(options) {}

  int number() const { return number_; }
  Authenticator& authenticator() { return authenticator_; }

  bool attached() const;
  void detach();

  // Called by a connection when a request starts waiting for a touch, or is cancelled.
  void noteAwaitingTouch();
  void noteKeepaliveSent();
  void noteCancelled();
  // Blocks until some request has waited for a touch, since the key was attached.
  void waitUntilAwaitingTouch();
  // Blocks until the key has sent `count` keepalives in all.
  void waitForKeepalives(int count);
  int cancellations() const;

 private:
  const int number_;
  Authenticator authenticator_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool attached_ = true;
  int touchWaits_ = 0;
  int keepalives_ = 0;
  int cancellations_ = 0;
};

}  // namespace soft_key

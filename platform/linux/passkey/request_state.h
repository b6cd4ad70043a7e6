#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/passkey/opened_key.h"
#include "platform/linux/passkey/prompts.h"

namespace platform::linux_passkey {

using Clock = std::chrono::steady_clock;

// The cancellation of one request, shared by its worker and whoever may end it early (a
// dismissed prompt, the environment going away, process exit).
//
// A key drops a cancel that arrives before the request it is meant for, and the request
// may be on its way to the key at the moment of cancelling. So once cancelled, the keys
// are told again at short intervals until the worker says the request is over.
class RequestState {
 public:
  explicit RequestState(Clock::time_point requestDeadline) : deadline(requestDeadline) {}
  // Stops telling the keys; the worker calls finish() first.
  ~RequestState();
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;

  // Marks the request cancelled, cancels it on every key it has open, ends its prompts and
  // wakes its waits.
  void cancel();
  bool cancelled() const;
  // Keys opened from now on are cancelled with the request.
  void track(const std::shared_ptr<OpenedKey>& key);
  // The request's prompts end when it is cancelled, at once if it already is.
  void track(const std::shared_ptr<Prompts>& requestPrompts);
  // Waits until the request is cancelled or `until` passes; true when cancelled.
  bool waitUntil(Clock::time_point until);
  // The worker is done with the keys: no more cancels are sent.
  void finish();

  // When the request gives up on its own.
  const Clock::time_point deadline;

 private:
  void cancelKeys();
  void keepCancelling();

  mutable std::mutex lock;
  std::condition_variable changed;
  bool isCancelled = false;
  bool finished = false;
  std::vector<std::weak_ptr<OpenedKey>> keys;
  std::weak_ptr<Prompts> prompts;
  std::thread canceller;
};

}  // namespace platform::linux_passkey

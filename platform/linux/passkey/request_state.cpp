/*
 * Carries one request's cancellation from whichever thread asks for it to the keys and prompts in
 * use. cancel() sets a flag and starts a thread that repeats the cancel until finish() stops and
 * joins it. Keys and prompts are held weakly, so tracking keeps neither alive, and they are called
 * with the lock released.
 */
#include "platform/linux/passkey/request_state.h"

namespace platform::linux_passkey {

namespace {

using namespace std::chrono_literals;

// How often a cancelled request's keys are told again.
constexpr auto cancelRepeat = 100ms;

}  // namespace

RequestState::~RequestState() {
  finish();
}

void RequestState::cancel() {
  std::shared_ptr<Prompts> open;
  {
    std::lock_guard guard(lock);
    // A second cancel must stop here: assigning to a thread that is still joinable would terminate
    // the process.
    if (isCancelled || finished) return;
    isCancelled = true;
    canceller = std::thread([this] { keepCancelling(); });
    open = prompts.lock();
  }
  changed.notify_all();
  if (open) open->cancel();
}

void RequestState::keepCancelling() {
  std::unique_lock guard(lock);
  while (!finished) {
    guard.unlock();
    cancelKeys();
    guard.lock();
    // finish() wakes this wait early, so its join need not sit out the interval.
    changed.wait_for(guard, cancelRepeat, [&] { return finished; });
  }
}

void RequestState::cancelKeys() {
  std::vector<std::shared_ptr<OpenedKey>> open;
  {
    std::lock_guard guard(lock);
    for (const auto& weak : keys) {
      if (auto key = weak.lock()) open.push_back(std::move(key));
    }
  }
  for (const auto& key : open) key->cancel();
}

bool RequestState::cancelled() const {
  std::lock_guard guard(lock);
  return isCancelled;
}

void RequestState::track(const std::shared_ptr<OpenedKey>& key) {
  std::lock_guard guard(lock);
  keys.push_back(key);
}

void RequestState::track(const std::shared_ptr<Prompts>& requestPrompts) {
  {
    std::lock_guard guard(lock);
    prompts = requestPrompts;
    if (!isCancelled) return;
  }
  requestPrompts->cancel();
}

bool RequestState::waitUntil(Clock::time_point until) {
  std::unique_lock guard(lock);
  return changed.wait_until(guard, until, [&] { return isCancelled; });
}

void RequestState::finish() {
  {
    std::lock_guard guard(lock);
    finished = true;
  }
  changed.notify_all();
  if (canceller.joinable() && canceller.get_id() != std::this_thread::get_id()) canceller.join();
}

}  // namespace platform::linux_passkey

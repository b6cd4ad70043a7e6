/*
 * Cancellation and completion are one-way flags under one mutex; the hook and the waiters are
 * called after it is released, so they may call back into the handle.
 */
#include "dictation/engines/task_handle.h"

#include <utility>

#include "dictation/one_shot.h"

namespace dictation {

void TaskHandle::requestCancel() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (cancelRequested_) return;
    cancelRequested_ = true;
    hook = std::move(cancelHook_);
    cancelHook_ = nullptr;
  }
  if (hook) hook();
}

bool TaskHandle::cancelRequested() const {
  std::lock_guard lock(mutex_);
  return cancelRequested_;
}

void TaskHandle::setCancelHook(std::function<void()> hook) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelRequested_) {
      cancelHook_ = std::move(hook);
      return;
    }
  }
  // Cancellation came first, so the hook runs now and isn't stored.
  if (hook) hook();
}

void TaskHandle::complete() {
  std::vector<std::function<void(bool)>> waiters;
  {
    std::lock_guard lock(mutex_);
    if (completed_) return;
    completed_ = true;
    cancelHook_ = nullptr;
    waiters.swap(waiters_);
  }
  for (auto& waiter : waiters) waiter(true);
}

asio::awaitable<void> TaskHandle::completion() {
  co_await awaitOnce<bool>([this](std::function<void(bool)> done) {
    {
      std::lock_guard lock(mutex_);
      // Checked under the lock that complete takes, so a waiter is either in the list it swaps out
      // or resumes at once.
      if (!completed_) {
        waiters_.push_back(std::move(done));
        return;
      }
    }
    done(true);
  });
}

}  // namespace dictation

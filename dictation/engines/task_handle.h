#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <mutex>
#include <vector>

namespace dictation {

// The handle of a background task, shared by the task and whoever waits for it: they can
// ask it to end and await its completion. Cancellation is a request the task honours
// itself, so it never crosses executors the way per-operation cancellation would.
class TaskHandle {
 public:
  // Asks the task to end; runs the task's cancel hook, if one is set, on the caller's thread.
  void requestCancel();
  bool cancelRequested() const;
  // The task's way to be interrupted while it waits: `hook` runs once when cancellation is
  // requested, at once if it already was. An empty hook removes the previous one.
  void setCancelHook(std::function<void()> hook);

  // Called once by the task when it ends.
  void complete();
  // Resumes the awaiting coroutine, on its own executor, once the task has completed.
  asio::awaitable<void> completion();

 private:
  mutable std::mutex mutex_;
  bool cancelRequested_ = false;
  bool completed_ = false;
  std::function<void()> cancelHook_;
  std::vector<std::function<void(bool)>> waiters_;
};

}  // namespace dictation

/*
 * Texts pass from add through a mutex-guarded deque to handOver, a loop on the pool that calls
 * onText with the mutex released. The handingOver flag keeps at most one such loop alive, which
 * preserves the order. Whichever of handOver and close ends the queue's work takes the waiters and
 * resumes them outside the lock.
 */
#include "dictation/engines/report_queue.h"

#include <asio/post.hpp>
#include <utility>

#include "dictation/one_shot.h"
#include "dictation/runtime.h"

namespace dictation {

ReportQueue::ReportQueue(TextCallback onText_) : onText(std::move(onText_)) {}

void ReportQueue::add(std::string text) {
  {
    std::lock_guard lock(mutex);
    if (closed) return;
    queue.push_back(std::move(text));
    if (handingOver) return;
    handingOver = true;
  }
  asio::post(runtime().pool, [self = shared_from_this()] { self->handOver(); });
}

void ReportQueue::handOver() {
  for (;;) {
    std::string text;
    std::vector<std::function<void(bool)>> idle;
    bool allHandedOver = false;
    {
      std::lock_guard lock(mutex);
      if (closed || queue.empty()) {
        // Cleared in the same locked step that finds the queue empty, so a text added right after
        // starts a new loop instead of being stranded.
        handingOver = false;
        allHandedOver = true;
        idle.swap(waiters);
      } else {
        text = std::move(queue.front());
        queue.pop_front();
      }
    }
    if (allHandedOver) {
      for (auto& waiter : idle) waiter(true);
      return;
    }
    onText(text);
  }
}

void ReportQueue::close() {
  std::vector<std::function<void(bool)>> idle;
  {
    std::lock_guard lock(mutex);
    closed = true;
    queue.clear();
    idle.swap(waiters);
  }
  for (auto& waiter : idle) waiter(true);
}

asio::awaitable<void> ReportQueue::delivered() {
  // Named and moved in: g++ 12 destroys a capturing lambda written inside the co_await
  // expression twice, which here let go of the queue once too often.
  auto waitForQueue = [self = shared_from_this()](std::function<void(bool)> done) {
    {
      std::lock_guard lock(self->mutex);
      // handingOver stays true while onText runs, so a popped text still counts as undelivered.
      if (self->handingOver && !self->closed) {
        self->waiters.push_back(std::move(done));
        return;
      }
    }
    done(true);
  };
  co_await awaitOnce<bool>(std::move(waitForQueue));
}

}  // namespace dictation

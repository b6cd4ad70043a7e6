#include "platform/linux/speech/input/worker_reaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform::linux_backend {

namespace {

class WorkerReaper {
 public:
  ~WorkerReaper() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    if (reaper_.joinable()) reaper_.join();
  }

  void adopt(std::thread worker) {
    {
      std::lock_guard lock(mutex_);
      released_.push_back(std::move(worker));
      if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
    }
    changed_.notify_all();
  }

 private:
  void reap() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !released_.empty(); });
      if (released_.empty()) return;
      std::thread worker = std::move(released_.front());
      released_.pop_front();
      lock.unlock();
      worker.join();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::thread> released_;
  bool closing_ = false;
  std::thread reaper_;
};

}  // namespace

void releaseWorker(std::thread worker) {
  if (!worker.joinable()) return;
  static WorkerReaper reaper;
  reaper.adopt(std::move(worker));
}

}  // namespace platform::linux_backend

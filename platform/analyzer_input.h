#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/audio_types.h"

namespace platform {

// One input of the analyzer: one PCM buffer.
struct AnalyzerInput {
  std::shared_ptr<PcmBuffer> buffer;
};

// The analyzer's input sequence. Unbounded: handing an input over never blocks and never
// drops it, until the sequence is finished; then further inputs are discarded. Finishing
// twice has no further effect. Any thread may produce; one consumer reads.
class AnalyzerInputSequence {
 public:
  void yield(AnalyzerInput input) {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      pending_.push_back(std::move(input));
    }
    ready_.notify_one();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ready_.notify_all();
  }

  // The next input if one is waiting; never blocks.
  std::optional<AnalyzerInput> nextIfReady() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    AnalyzerInput input = std::move(pending_.front());
    pending_.pop_front();
    return input;
  }

  // Blocks until an input arrives; nothing once the sequence is finished and drained.
  std::optional<AnalyzerInput> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return finished_ || !pending_.empty(); });
    if (pending_.empty()) return std::nullopt;
    AnalyzerInput input = std::move(pending_.front());
    pending_.pop_front();
    return input;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<AnalyzerInput> pending_;
  bool finished_ = false;
};

}  // namespace platform

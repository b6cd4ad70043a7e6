#include "platform/linux/speech/analyzer/transcriber.h"

namespace platform::linux_backend {

void AnalyzerTranscriber::nextResult(std::function<void(TranscriberEvent)> handler) {
  TranscriberEvent event;
  {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
      event = std::move(pending_.front());
      pending_.pop_front();
    } else if (!ended_) {
      waiting_ = std::move(handler);
      return;
    }
    // With nothing pending after the end, the answer is the end again.
  }
  handler(std::move(event));
}

void AnalyzerTranscriber::deliver(TranscriberResult result) {
  hand(TranscriberEvent{std::move(result), std::nullopt}, false);
}

void AnalyzerTranscriber::end(std::optional<PlatformError> error) {
  hand(TranscriberEvent{std::nullopt, std::move(error)}, true);
}

void AnalyzerTranscriber::hand(TranscriberEvent event, bool ending) {
  std::function<void(TranscriberEvent)> handler;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = ending;
    if (!waiting_) {
      pending_.push_back(std::move(event));
      return;
    }
    handler = std::move(waiting_);
    waiting_ = nullptr;
  }
  handler(std::move(event));
}

}  // namespace platform::linux_backend

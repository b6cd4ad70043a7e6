#pragma once

#include <asio/awaitable.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dictation/engine.h"

namespace dictation {

// Hands an engine's texts to the driver's text callback, in the order they came, on the
// background pool. Writing a text waits for the host to read the ones before it; the engine
// never waits with it, so the words heard meanwhile still reach the transcript.
class ReportQueue : public std::enable_shared_from_this<ReportQueue> {
 public:
  explicit ReportQueue(TextCallback onText);

  void add(std::string text);
  // Nothing still queued, and nothing later, is handed over: the final text supersedes it.
  void close();
  // Resumes once everything queued so far has been handed over, or the queue is closed.
  asio::awaitable<void> delivered();

 private:
  void handOver();

  const TextCallback onText;
  std::mutex mutex;
  std::deque<std::string> queue;
  bool handingOver = false;
  bool closed = false;
  std::vector<std::function<void(bool)>> waiters;
};

}  // namespace dictation

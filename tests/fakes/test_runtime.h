#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "dictation/runtime.h"

namespace fakes {

// The helper's runtime for a test: the main loop runs on the test's thread, whenever the
// test runs it, and the pool has threads of its own. Restores the previous runtime.
class TestRuntime {
 public:
  explicit TestRuntime(std::size_t poolThreads = 2);
  ~TestRuntime();
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  asio::io_context main;
  asio::thread_pool pool;

  // The status the process ended with, once something ended it (a fake exit that escaped
  // the main loop).
  std::optional<int> ended;

  // Runs the main loop until `done` holds, the process ends, or the time is up; true when
  // done or ended.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

  // Serves the main loop until the pool has run what was queued on it so far, and the main
  // loop what that work posted to it. With a one-thread pool this is an exact point in the
  // order of events, where time-based waits would only be likely ones.
  void drain();

  // Runs a coroutine on the pool, serving the main loop meanwhile, and hands back what it
  // returned or rethrows what it threw. Nothing when it did not finish in time.
  template <typename T>
  std::optional<T> runOnPool(asio::awaitable<T> work,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(pool, std::move(work), [&](std::exception_ptr thrown, T result) {
      asio::post(main, [&, thrown, result = std::move(result)]() mutable {
        failure = thrown;
        if (!thrown) value = std::move(result);
        finished = true;
      });
    });
    if (!runUntil([&] { return finished; }, limit) || !finished) return std::nullopt;
    if (failure) std::rethrow_exception(failure);
    return value;
  }

 private:
  asio::executor_work_guard<asio::io_context::executor_type> keepMainRunning_{main.get_executor()};
  dictation::Runtime previous_;
};

// Runs a coroutine that returns nothing; true when it finished in time.
bool runToEnd(TestRuntime& runtime, asio::awaitable<void> work,
              std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

}  // namespace fakes

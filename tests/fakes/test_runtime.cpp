#include "tests/fakes/test_runtime.h"

#include "tests/fakes/fake_process.h"

namespace fakes {

TestRuntime::TestRuntime(std::size_t poolThreads) : pool(poolThreads), previous_(dictation::runtime()) {
  dictation::runtime() = {main.get_executor(), pool.get_executor()};
}

TestRuntime::~TestRuntime() {
  // Let queued work run to its end rather than leaking it; work that waits for an answer
  // that never comes is not queued and does not hold the pool.
  pool.join();
  dictation::runtime() = previous_;
}

bool TestRuntime::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended && !done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    try {
      main.run_for(std::chrono::milliseconds(5));
    } catch (const ProcessEnded& end) {
      ended = end.status;
    }
  }
  return true;
}

void TestRuntime::drain() {
  bool reached = false;
  asio::post(pool, [this, &reached] { asio::post(main, [&reached] { reached = true; }); });
  runUntil([&reached] { return reached; });
}

bool runToEnd(TestRuntime& runtime, asio::awaitable<void> work, std::chrono::milliseconds limit) {
  auto wrapped = [](asio::awaitable<void> inner) -> asio::awaitable<bool> {
    co_await std::move(inner);
    co_return true;
  };
  return runtime.runOnPool(wrapped(std::move(work)), limit).has_value();
}

}  // namespace fakes

#pragma once

#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictation/engine.h"
#include "tests/fakes/test_runtime.h"

namespace engine_tests {

// Names a parameterised case after its row's `name`.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// What an engine reported through its two callbacks, in order, from whichever thread.
class Reports {
 public:
  dictation::TextCallback text() {
    return [this](const std::string& value) { add("text: " + value); };
  }
  dictation::TextCallback failure() {
    return [this](const std::string& value) { add("failure: " + value); };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }

 private:
  void add(std::string report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
};

// An engine operation running on the pool, as the driver runs it. Its outcome lands in a
// shared state, so a test may look at an operation that has not finished (or never will).
template <typename T>
class Spawned {
 public:
  Spawned(fakes::TestRuntime& runtime, asio::awaitable<T> work)
      : runtime_(runtime), state_(std::make_shared<State>()) {
    asio::co_spawn(runtime.pool, std::move(work),
                   [state = state_](std::exception_ptr thrown, T value) {
                     std::lock_guard lock(state->mutex);
                     state->failure = thrown;
                     if (!thrown) state->value = std::move(value);
                     state->done = true;
                   });
  }

  bool done() const {
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }
  // Serves the main loop until the operation ends; false when it did not in time (a hang).
  bool finish(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    runtime_.runUntil([this] { return done(); }, limit);
    return done();
  }
  // What it returned; rethrows what it threw.
  T value() const {
    std::lock_guard lock(state_->mutex);
    if (state_->failure) std::rethrow_exception(state_->failure);
    return *state_->value;
  }
  // The description of what it threw; empty when it threw nothing.
  std::string failure() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->failure) return {};
    try {
      std::rethrow_exception(state_->failure);
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  // The exact type of what it threw.
  template <typename Error>
  bool threw() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->failure) return false;
    try {
      std::rethrow_exception(state_->failure);
    } catch (const Error&) {
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  struct State {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> value;
  };
  fakes::TestRuntime& runtime_;
  std::shared_ptr<State> state_;
};

inline asio::awaitable<bool> completes(asio::awaitable<void> work) {
  co_await std::move(work);
  co_return true;
}

// A one-shot timer on the main loop; tells in which order things happened relative to it.
class Marker {
 public:
  Marker(fakes::TestRuntime& runtime, std::chrono::milliseconds after)
      : timer_(runtime.main, after), fired_(std::make_shared<bool>(false)) {
    timer_.async_wait([fired = fired_](const std::error_code& error) {
      if (!error) *fired = true;
    });
  }
  // Read on the main thread (the test's) only.
  bool fired() const { return *fired_; }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<bool> fired_;
};

}  // namespace engine_tests

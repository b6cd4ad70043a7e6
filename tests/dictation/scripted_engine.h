#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dictation/dictation_failure.h"
#include "dictation/engine.h"

namespace dictation_tests {

// An engine whose every operation is scripted by the test and recorded in order.
class ScriptedEngine : public dictation::DictationEngine {
 public:
  std::optional<std::string> startFailure;  // start throws a DictationFailure with this message
  std::function<void()> duringStart;        // runs inside start, before it returns or throws
  std::function<void()> duringWait;         // runs inside stop or finished before they return
  std::string finalText = "final words";
  dictation::TextCallback onText;
  dictation::TextCallback onFailure;

  asio::awaitable<void> start(dictation::AudioSource source) override {
    record("start");
    startedWith = source;
    if (duringStart) duringStart();
    if (startFailure) throw dictation::DictationFailure(*startFailure);
    co_return;
  }
  asio::awaitable<std::string> stop() override {
    record("stop");
    if (duringWait) duringWait();
    co_return finalText;
  }
  asio::awaitable<std::string> finished() override {
    record("finished");
    if (duringWait) duringWait();
    co_return finalText;
  }
  void cancel() override { record("cancel"); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<dictation::AudioSource> startedWith;

 private:
  void record(const char* call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace dictation_tests

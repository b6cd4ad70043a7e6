#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "platform/speech_analyzer.h"

namespace speech_test {

// A completion handler's outcome, for waiting on it. Shared with the handler: an analyzer let
// go of while it loads its models still answers its start, after the test that made it ended.
struct Completion {
  std::shared_ptr<std::promise<std::optional<platform::PlatformError>>> outcome =
      std::make_shared<std::promise<std::optional<platform::PlatformError>>>();
  std::future<std::optional<platform::PlatformError>> future = outcome->get_future();
  platform::CompletionHandler handler() {
    return [outcome = outcome](std::optional<platform::PlatformError> error) {
      outcome->set_value(std::move(error));
    };
  }
  std::optional<platform::PlatformError> wait() {
    EXPECT_EQ(future.wait_for(std::chrono::seconds(90)), std::future_status::ready);
    return future.get();
  }
};

}  // namespace speech_test

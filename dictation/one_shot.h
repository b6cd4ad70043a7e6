#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace dictation {

// Suspends the calling coroutine until the operation started by `initiate` delivers a value
// through the completion it is handed. The completion may run on any thread and any number
// of times: the first value wins, and the coroutine resumes once, on its own executor,
// never on the caller's thread.
template <typename T, typename Initiate>
asio::awaitable<T> awaitOnce(Initiate initiate) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, Initiate start) {
        using Handler = decltype(handler);
        struct Waiter {
          std::optional<Handler> handler;
          std::atomic<bool> resumed{false};
        };
        auto waiter = std::make_shared<Waiter>();
        waiter->handler.emplace(std::move(handler));
        start(std::function<void(T)>([waiter](T value) {
          if (waiter->resumed.exchange(true)) return;
          auto executor = asio::get_associated_executor(*waiter->handler);
          asio::post(executor, [waiter, value = std::move(value)]() mutable {
            Handler resume = std::move(*waiter->handler);
            waiter->handler.reset();
            std::move(resume)(std::move(value));
          });
        }));
      },
      asio::use_awaitable, std::move(initiate));
}

}  // namespace dictation

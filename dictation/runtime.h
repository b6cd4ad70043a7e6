#pragma once

#include <asio/any_io_executor.hpp>

namespace dictation {

// Where the helper's asynchronous work runs: the main thread's event loop and the shared
// background pool. Set once at process entry (tests set their own).
struct Runtime {
  asio::any_io_executor main;
  asio::any_io_executor pool;
};

inline Runtime& runtime() {
  static Runtime current;
  return current;
}

}  // namespace dictation

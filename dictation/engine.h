#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <string>

#include "dictation/audio_source.h"

namespace dictation {

// Reports the current text, or a failure that ends the run. Any thread may call them.
using TextCallback = std::function<void(const std::string&)>;

// A speech engine as the driver sees it. The driver runs start, stop and finished on the
// background pool, one at a time, and calls cancel on the main thread.
class DictationEngine {
 public:
  virtual ~DictationEngine() = default;
  // Returns once the source is taken up; throws DictationFailure or a platform error.
  virtual asio::awaitable<void> start(AudioSource source) = 0;
  // Microphone: ends capture and returns the final transcript. Never fails.
  virtual asio::awaitable<std::string> stop() = 0;
  // File: returns the transcript of the whole file. Never fails.
  virtual asio::awaitable<std::string> finished() = 0;
  // Abandons the work without waiting. Never fails, whatever state start left behind.
  virtual void cancel() = 0;
};

}  // namespace dictation

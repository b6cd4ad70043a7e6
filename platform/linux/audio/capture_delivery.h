#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/audio.h"

namespace platform::linux_backend {

// The capture thread: hands captured buffers to the tap block one at a time, in order, and
// reports a breakdown of capture once. Keeps the tap block off the audio server's loop, so
// a slow block never stalls the loop and the block may call back into the engine.
class CaptureDelivery {
 public:
  CaptureDelivery() = default;
  ~CaptureDelivery();
  CaptureDelivery(const CaptureDelivery&) = delete;
  CaptureDelivery& operator=(const CaptureDelivery&) = delete;

  // Starts the thread if it is not running yet.
  void start();
  void setBlock(AudioTapBlock block);
  // Once this returns the block is not called again, even from inside the block itself.
  void removeBlock();
  void setInterruptionHandler(std::function<void(const PlatformError&)> handler);

  // Any thread.
  void push(std::shared_ptr<PcmBuffer> buffer);
  void discardQueued();
  // Runs the interruption handler on the capture thread, at most once for the object's life.
  void interrupt(const PlatformError& error);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<PcmBuffer>> queue;
    std::shared_ptr<const AudioTapBlock> block;
    std::function<void(const PlatformError&)> interruptionHandler;
    std::optional<PlatformError> interruption;
    bool interruptionReported = false;
    bool closing = false;
    // Set by the capture thread itself: the owner's std::thread is still being assigned when
    // the new thread may already ask who it is.
    std::atomic<std::thread::id> captureThread;
    // Held while the block runs, so that removing it can wait for a call in progress.
    std::mutex calling;
  };
  static void run(const std::shared_ptr<State>& state);
  bool onCaptureThread() const;

  // Shared with the thread, which may outlive this object when the last owner of the engine
  // lets go from inside the block.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace platform::linux_backend

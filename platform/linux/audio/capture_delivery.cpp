/*
 * Runs the capture thread, which sleeps until there is a buffer, an interruption or a request to
 * close. Other threads change the shared state under `mutex` and wake it. The tap block and the
 * interruption handler run with `mutex` released, so they can call back in; `calling` spans each
 * block call, which lets `removeBlock` wait one out.
 */
#include "platform/linux/audio/capture_delivery.h"

#include <utility>

namespace platform::linux_backend {

CaptureDelivery::~CaptureDelivery() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  if (!thread_.joinable()) return;
  // A thread can't join itself, so when the block drops the last owner the thread is detached and
  // ends by itself, holding its own reference to the state.
  if (onCaptureThread())
    thread_.detach();
  else
    thread_.join();
}

void CaptureDelivery::start() {
  if (!thread_.joinable()) thread_ = std::thread(&CaptureDelivery::run, state_);
}

bool CaptureDelivery::onCaptureThread() const {
  return std::this_thread::get_id() == state_->captureThread.load();
}

void CaptureDelivery::setBlock(AudioTapBlock block) {
  auto shared = std::make_shared<const AudioTapBlock>(std::move(block));
  std::lock_guard lock(state_->mutex);
  // Buffers queued for an earlier block must not reach the new one.
  state_->queue.clear();
  state_->block = std::move(shared);
}

void CaptureDelivery::removeBlock() {
  // Declared outside the lock, so a block released here is destroyed after `mutex` is free again.
  std::shared_ptr<const AudioTapBlock> released;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.clear();
    released = std::move(state_->block);
  }
  // Wait for a call in progress on the capture thread; from inside the block there is none
  // to wait for but the caller's own.
  if (!onCaptureThread()) std::lock_guard calling(state_->calling);
}

void CaptureDelivery::setInterruptionHandler(std::function<void(const PlatformError&)> handler) {
  std::lock_guard lock(state_->mutex);
  state_->interruptionHandler = std::move(handler);
}

void CaptureDelivery::push(std::shared_ptr<PcmBuffer> buffer) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->block) return;
    state_->queue.push_back(std::move(buffer));
  }
  state_->wake.notify_one();
}

void CaptureDelivery::discardQueued() {
  std::lock_guard lock(state_->mutex);
  state_->queue.clear();
}

void CaptureDelivery::interrupt(const PlatformError& error) {
  {
    std::lock_guard lock(state_->mutex);
    // `interruption` covers a report still waiting, `interruptionReported` one the thread has
    // already taken.
    if (state_->interruptionReported || state_->interruption) return;
    state_->interruption = error;
    state_->queue.clear();
  }
  state_->wake.notify_one();
}

void CaptureDelivery::run(const std::shared_ptr<State>& state) {
  state->captureThread = std::this_thread::get_id();
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] {
      return state->closing || state->interruption.has_value() || !state->queue.empty();
    });
    if (state->closing) return;
    if (state->interruption) {
      const PlatformError error = std::move(*state->interruption);
      state->interruption.reset();
      state->interruptionReported = true;
      const auto handler = state->interruptionHandler;
      lock.unlock();
      if (handler) handler(error);
      lock.lock();
      continue;
    }
    const auto buffer = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    {
      std::lock_guard calling(state->calling);
      std::shared_ptr<const AudioTapBlock> block;
      {
        std::lock_guard again(state->mutex);
        // Read only once `calling` is held: a removal that came first shows as no block, and a
        // later one waits for this call. `calling` is taken before `mutex` here, so no code may
        // wait for `calling` while holding `mutex`.
        block = state->block;
      }
      if (block) (*block)(buffer);
    }
    lock.lock();
  }
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/recognizer/requests.h"

namespace platform::linux_backend {

void PocketsphinxBufferRequest::appendAudioPcmBuffer(const std::shared_ptr<PcmBuffer>& buffer) {
  if (!buffer) return;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    pending_.push_back(buffer);
  }
  ready_.notify_one();
}

void PocketsphinxBufferRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ready_.notify_all();
}

std::shared_ptr<PcmBuffer> PocketsphinxBufferRequest::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return interrupted_ || ended_ || !pending_.empty(); });
  if (interrupted_ || pending_.empty()) return nullptr;
  auto buffer = std::move(pending_.front());
  pending_.pop_front();
  return buffer;
}

void PocketsphinxBufferRequest::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  ready_.notify_all();
}

void PocketsphinxUrlRequest::readOpenedFile(std::shared_ptr<AudioFile> file) {
  std::lock_guard lock(mutex_);
  opened_ = std::move(file);
}

std::shared_ptr<AudioFile> PocketsphinxUrlRequest::openedFile() {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace platform::linux_backend

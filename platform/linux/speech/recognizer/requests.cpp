/*
 * Carries audio from the thread that supplies it to the task that recognizes it, and keeps track
 * of the requests made here. Live buffers pass through a locked queue whose reader sleeps until
 * there is a buffer or a reason to stop; the flags that stop it are never cleared. The book holds
 * weak references, so it never keeps a request in use.
 */
#include "platform/linux/speech/recognizer/requests.h"

#include <algorithm>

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
  // The condition is tested under the lock, so a wake-up sent before the wait began is not lost,
  // and a spurious one does no harm.
  ready_.wait(lock, [this] { return interrupted_ || ended_ || !pending_.empty(); });
  // An interrupt wins over queued buffers, while endAudio lets them drain: with two pending,
  // next() returns both and then null.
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

std::shared_ptr<PocketsphinxBufferRequest> RequestBook::makeBufferRequest() {
  return add(std::make_shared<PocketsphinxBufferRequest>());
}

std::shared_ptr<PocketsphinxUrlRequest> RequestBook::makeUrlRequest(std::string path) {
  return add(std::make_shared<PocketsphinxUrlRequest>(std::move(path)));
}

template <typename Request>
std::shared_ptr<Request> RequestBook::add(std::shared_ptr<Request> request) {
  std::lock_guard lock(mutex_);
  // Nothing else removes entries, so expired ones are swept out here.
  std::erase_if(entries_, [](const Entry& entry) {
    return std::visit([](const auto& held) { return held.expired(); }, entry.second);
  });
  // The address is stored as a base pointer, the same form that find compares.
  entries_.emplace_back(request.get(), std::weak_ptr<Request>(request));
  return request;
}

std::optional<PocketsphinxRequest> RequestBook::find(const RecognitionRequest* request) {
  std::lock_guard lock(mutex_);
  for (const auto& [address, held] : entries_) {
    if (address != request) continue;
    // A live request at this address is the one asked for: the caller holds it.
    auto found =
        std::visit([](const auto& weak) { return PocketsphinxRequest(weak.lock()); }, held);
    // Locking first and testing afterwards means the request cannot expire between the test and
    // its use.
    if (std::visit([](const auto& live) { return live != nullptr; }, found)) return found;
  }
  return std::nullopt;
}

}  // namespace platform::linux_backend

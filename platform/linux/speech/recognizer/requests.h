#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/audio.h"
#include "platform/speech_recognizer.h"

namespace platform::linux_backend {

// The options every request of the recognizer family carries. Recognition always runs on the
// device; partial results can be left out, and sentence marks asked for.
class PocketsphinxRequestOptions {
 public:
  bool reportsPartialResults() const { return reportPartialResults_; }
  bool addsPunctuation() const { return addsPunctuation_; }

 protected:
  // Set by the engine's thread, read by the recognition task's.
  std::atomic<bool> reportPartialResults_ = true;
  std::atomic<bool> requiresOnDeviceRecognition_ = false;
  std::atomic<bool> addsPunctuation_ = false;
};

// Live audio: the capture thread appends buffers, the recognition task takes them in order.
class PocketsphinxBufferRequest : public AudioBufferRecognitionRequest,
                                  public PocketsphinxRequestOptions {
 public:
  void setShouldReportPartialResults(bool value) override { reportPartialResults_ = value; }
  void setRequiresOnDeviceRecognition(bool value) override { requiresOnDeviceRecognition_ = value; }
  void setAddsPunctuation(bool value) override { addsPunctuation_ = value; }

  // Never blocks on recognition: the buffer is only queued. Ignored after endAudio.
  void appendAudioPcmBuffer(const std::shared_ptr<PcmBuffer>& buffer) override;
  void endAudio() override;

  // For the recognition task: waits for the next buffer; nothing once the audio has ended
  // and every buffer was taken, or once interrupted.
  std::shared_ptr<PcmBuffer> next();
  // Wakes a waiting next() for good; the task is being cancelled.
  void interrupt();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<PcmBuffer>> pending_;
  bool ended_ = false;
  bool interrupted_ = false;
};

// A file that the recognition task reads itself.
class PocketsphinxUrlRequest : public UrlRecognitionRequest, public PocketsphinxRequestOptions {
 public:
  explicit PocketsphinxUrlRequest(std::string path) : path_(std::move(path)) {}

  void setShouldReportPartialResults(bool value) override { reportPartialResults_ = value; }
  void setRequiresOnDeviceRecognition(bool value) override { requiresOnDeviceRecognition_ = value; }
  void setAddsPunctuation(bool value) override { addsPunctuation_ = value; }

  void readOpenedFile(std::shared_ptr<AudioFile> file) override;

  const std::string& path() const { return path_; }
  // The file opened by whoever made the request, if any.
  std::shared_ptr<AudioFile> openedFile();

 private:
  const std::string path_;
  std::mutex mutex_;
  std::shared_ptr<AudioFile> opened_;
};

// A request of this backend, of one kind or the other.
using PocketsphinxRequest = std::variant<std::shared_ptr<PocketsphinxBufferRequest>,
                                         std::shared_ptr<PocketsphinxUrlRequest>>;

// The requests the service has made, each under its kind. A request comes back to a
// recognizer through the platform surface, which knows only what all requests share; this is
// where the recognizer finds the request it can read. Thread-safe.
class RequestBook {
 public:
  std::shared_ptr<PocketsphinxBufferRequest> makeBufferRequest();
  std::shared_ptr<PocketsphinxUrlRequest> makeUrlRequest(std::string path);
  // The request of this backend at `request`; nothing for one it did not make.
  std::optional<PocketsphinxRequest> find(const RecognitionRequest* request);

 private:
  using Entry =
      std::pair<const RecognitionRequest*, std::variant<std::weak_ptr<PocketsphinxBufferRequest>,
                                                        std::weak_ptr<PocketsphinxUrlRequest>>>;
  template <typename Request>
  std::shared_ptr<Request> add(std::shared_ptr<Request> request);

  std::mutex mutex_;
  std::vector<Entry> entries_;  // requests that are gone are dropped as new ones come
};

}  // namespace platform::linux_backend

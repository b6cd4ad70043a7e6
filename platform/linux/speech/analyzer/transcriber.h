#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/linux/speech/engine/speech_models.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// The transcription module of the analyzer family: the model it uses and the ordered
// sequence of its results, which the analyzer produces from its worker threads.
class PocketsphinxTranscriber : public SpeechTranscriber {
 public:
  // No model for a locale that no installed model serves; analysis then fails to start.
  explicit PocketsphinxTranscriber(std::optional<SpeechModel> model) : model_(std::move(model)) {}

  const std::optional<SpeechModel>& model() const { return model_; }

  void nextResult(std::function<void(TranscriberEvent)> handler) override;

  // Adds a result to the sequence; ignored once the sequence has ended.
  void deliver(TranscriberResult result);
  // Ends the sequence, with an error or without; only the first end counts.
  void end(std::optional<PlatformError> error = std::nullopt);

 private:
  void hand(TranscriberEvent event, bool ending);

  const std::optional<SpeechModel> model_;
  std::mutex mutex_;
  std::deque<TranscriberEvent> pending_;
  std::function<void(TranscriberEvent)> waiting_;
  bool ended_ = false;
};

}  // namespace platform::linux_backend

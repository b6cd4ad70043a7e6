#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/linux/speech/whisper/model_choice.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// The transcription module of the analyzer family: the model and language it transcribes
// with, and the ordered sequence of its results, which the analyzer produces on its worker.
class AnalyzerTranscriber : public SpeechTranscriber {
 public:
  // No model for a locale that no model serves; analysis then fails to start.
  explicit AnalyzerTranscriber(std::optional<ModelChoice> model) : model_(std::move(model)) {}

  const std::optional<ModelChoice>& model() const { return model_; }

  void nextResult(std::function<void(TranscriberEvent)> handler) override;

  // Adds a result to the sequence; ignored once the sequence has ended.
  void deliver(TranscriberResult result);
  // Ends the sequence, with an error or without; only the first end counts.
  void end(std::optional<PlatformError> error = std::nullopt);

 private:
  void hand(TranscriberEvent event, bool ending);

  const std::optional<ModelChoice> model_;
  std::mutex mutex_;
  std::deque<TranscriberEvent> pending_;
  std::function<void(TranscriberEvent)> waiting_;
  bool ended_ = false;
};

}  // namespace platform::linux_backend

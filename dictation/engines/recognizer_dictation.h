#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation/engine.h"
#include "platform/locale.h"

namespace platform {
class AudioEngine;
class PlatformError;
class AudioBufferRecognitionRequest;
class RecognitionRequest;
class RecognitionTask;
struct RecognitionResult;
}  // namespace platform

namespace dictation {

// The engine on the older system speech recognizer. Everything it learns from the recognizer
// is handled on the main thread, where its wait for the final result also runs.
class RecognizerDictation : public DictationEngine,
                            public std::enable_shared_from_this<RecognizerDictation> {
 public:
  RecognizerDictation(platform::Locale locale, TextCallback onText, TextCallback onFailure);

  asio::awaitable<void> start(AudioSource source) override;
  asio::awaitable<std::string> stop() override;
  asio::awaitable<std::string> finished() override;
  void cancel() override;

 private:
  // Main thread: returns once the final result, an error, cancel or the timeout ends the wait.
  asio::awaitable<void> waitForFinal(std::optional<double> timeout);
  // Main thread: the wait, then the text as it stands when the wait ends.
  asio::awaitable<std::string> finalText(std::optional<double> timeout);
  void resumeFinalWaiter();
  void handleResult(bool microphone, const std::optional<platform::RecognitionResult>& result,
                    const std::optional<platform::PlatformError>& error);
  void removeTap();
  void installInterruptionHandler();

  const platform::Locale locale;
  const TextCallback onText;
  const TextCallback onFailure;
  const std::shared_ptr<platform::AudioEngine> audio;
  std::shared_ptr<platform::RecognitionRequest> request;
  // The same request when it takes live audio; empty for a file.
  std::shared_ptr<platform::AudioBufferRecognitionRequest> liveRequest;
  std::shared_ptr<platform::RecognitionTask> task;
  bool tapInstalled = false;
  std::string latest;
  std::atomic<bool> stopping{false};
  bool done = false;
  // Resumes the suspended wait on its own executor; empty when nobody waits.
  std::function<void()> finalWaiter;
};

}  // namespace dictation

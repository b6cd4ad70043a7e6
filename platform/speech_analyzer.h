#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/analyzer_input.h"
#include "platform/audio.h"
#include "platform/error.h"
#include "platform/locale.h"

namespace platform {

struct TranscriberResult {
  std::string text;
  bool isFinal = false;  // false: a later result replaces this one
};

// One step of the results sequence: a result, the end (neither set), or an error that ends it.
struct TranscriberEvent {
  std::optional<TranscriberResult> result;
  std::optional<PlatformError> error;
};

enum class TranscriberPreset { progressiveTranscription };

// The transcription module. Its results arrive in order; the sequence ends after the
// analyzer has finished, or with an error.
class SpeechTranscriber {
 public:
  virtual ~SpeechTranscriber() = default;
  // Asks for the next step of the results sequence; the handler runs once, on any thread.
  // One request at a time. After the end every request answers the end again.
  virtual void nextResult(std::function<void(TranscriberEvent)> handler) = 0;
};

using CompletionHandler = std::function<void(std::optional<PlatformError> error)>;

class AssetInstallationRequest {
 public:
  virtual ~AssetInstallationRequest() = default;
  // Completes once the model is installed, or with an error.
  virtual void downloadAndInstall(CompletionHandler handler) = 0;
};

class SpeechAnalyzer {
 public:
  virtual ~SpeechAnalyzer() = default;
  // The format the modules accept best, or nothing.
  virtual std::optional<AudioFormat> bestAvailableAudioFormat() = 0;
  // Analyses the whole file; with finishAfterFile the analyzer then finishes by itself.
  // Completes once the analyzer has taken the file up, or with an error.
  virtual void startFile(std::shared_ptr<AudioFile> file, bool finishAfterFile,
                         CompletionHandler handler) = 0;
  // Analyses each input as it arrives until the sequence ends.
  virtual void startSequence(std::shared_ptr<AnalyzerInputSequence> sequence,
                             CompletionHandler handler) = 0;
  // Completes once all input up to the end of the sequence is analysed, its final results
  // are delivered and the analyzer has finished; may fail.
  virtual void finalizeAndFinishThroughEndOfInput(CompletionHandler handler) = 0;
  // Stops analysis at once; the analyzer finishes.
  virtual void cancelAndFinishNow(std::function<void()> handler) = 0;
};

class SpeechAnalyzerService {
 public:
  virtual ~SpeechAnalyzerService() = default;
  virtual bool transcriberIsAvailable() = 0;
  // The supported locale equivalent to the one given, or nothing; the handler runs once,
  // on any thread.
  virtual void supportedLocale(const Locale& locale,
                               std::function<void(std::optional<Locale>)> handler) = 0;
  virtual std::shared_ptr<SpeechTranscriber> makeTranscriber(const Locale& locale,
                                                             TranscriberPreset preset) = 0;
  // Hands over nothing when everything is installed, else an installation request; may fail.
  virtual void assetInstallationRequest(
      const std::vector<std::shared_ptr<SpeechTranscriber>>& modules,
      std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<PlatformError>)>
          handler) = 0;
  virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(
      const std::vector<std::shared_ptr<SpeechTranscriber>>& modules) = 0;
};

}  // namespace platform

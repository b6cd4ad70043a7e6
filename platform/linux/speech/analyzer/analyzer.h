#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "platform/linux/speech/analyzer/transcriber.h"
#include "platform/linux/speech/whisper/utterance_decoder.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// Where an installed model's file is, or nothing.
using InstalledModel =
    std::function<std::optional<std::filesystem::path>(const WhisperModelSpec& model)>;

// The analyzer of the analyzer family, on one worker thread: voice activity cuts the audio
// into utterances, each utterance is decoded again as it grows for provisional results, and
// once more when it ends, with the text before it, for the final result that closes it.
class WhisperAnalyzer : public SpeechAnalyzer {
 public:
  // The transcriber must not be null.
  WhisperAnalyzer(std::shared_ptr<AnalyzerTranscriber> transcriber, InstalledModel installed,
                  UtteranceDecoderFactory decoders);
  // Stops analysis and ends the results without waiting for the worker.
  ~WhisperAnalyzer() override;

  // 16 kHz mono 32-bit float, the model's own: other live input is converted before.
  std::optional<AudioFormat> bestAvailableAudioFormat() override;
  void startFile(std::shared_ptr<AudioFile> file, bool finishAfterFile,
                 CompletionHandler handler) override;
  void startSequence(std::shared_ptr<AnalyzerInputSequence> sequence,
                     CompletionHandler handler) override;
  void finalizeAndFinishThroughEndOfInput(CompletionHandler handler) override;
  void cancelAndFinishNow(std::function<void()> handler) override;

 private:
  struct State;

  // What reading the input gave: a buffer, nothing yet (only when not waiting), or the end.
  enum class InputStep { buffer, none, end };
  using ReadInput = std::function<InputStep(std::shared_ptr<PcmBuffer>&, bool wait)>;

  void start(ReadInput input, bool finishAtEndOfInput,
             std::shared_ptr<AnalyzerInputSequence> sequence, CompletionHandler handler);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace platform::linux_backend

#pragma once

#include <memory>
#include <thread>

#include "platform/linux/speech/analyzer/transcriber.h"
#include "platform/linux/speech/engine/speech_decoder.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// The analyzer of the analyzer family, with PocketSphinx in two passes on two worker
// threads. The live pass decodes the input as it arrives, gives provisional results and ends
// an utterance when voice activity ends; the second pass decodes each finished utterance
// again as a whole, which normalises over all of it and finds more of the words, and gives
// the final result that closes it. The two run side by side so that the live pass keeps up.
class PocketsphinxAnalyzer : public SpeechAnalyzer {
 public:
  // The transcriber must not be null. Each pass loads its decoder through `decoders`.
  PocketsphinxAnalyzer(std::shared_ptr<PocketsphinxTranscriber> transcriber,
                       DecoderFactory decoders);
  // Stops analysis and ends the results without waiting for the workers.
  ~PocketsphinxAnalyzer() override;

  // 16 kHz mono 32-bit float, the decoder's own rate: other input is converted as well.
  std::optional<AudioFormat> bestAvailableAudioFormat() override;
  void startFile(std::shared_ptr<AudioFile> file, bool finishAfterFile,
                 CompletionHandler handler) override;
  void startSequence(std::shared_ptr<AnalyzerInputSequence> sequence,
                     CompletionHandler handler) override;
  void finalizeAndFinishThroughEndOfInput(CompletionHandler handler) override;
  void cancelAndFinishNow(std::function<void()> handler) override;

 private:
  struct State;

  void start(std::function<bool(std::shared_ptr<PcmBuffer>&)> input, bool finishAtEndOfInput,
             std::shared_ptr<AnalyzerInputSequence> sequence, CompletionHandler handler);

  std::shared_ptr<State> state_;
  std::thread livePass_;
  std::thread secondPass_;
};

}  // namespace platform::linux_backend

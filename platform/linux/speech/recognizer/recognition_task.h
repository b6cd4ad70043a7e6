#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "platform/audio.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/recognizer/requests.h"
#include "platform/speech_recognizer.h"

namespace platform::linux_backend {

// A recognition task of the recognizer family: one live pass of the speech core over the
// request's audio, on a worker thread of its own. The handler gets the whole transcription
// so far (finished utterances and the current hypothesis) whenever it changes, then a final
// result at the end of the audio, or an error.
class PocketsphinxRecognitionTask : public RecognitionTask {
 public:
  // Without a request of this backend the task ends with an error. A file request's file is
  // opened through audio, which must outlive the task.
  PocketsphinxRecognitionTask(SpeechModel model, DecoderFactory decoders, AudioServices& audio,
                              std::optional<PocketsphinxRequest> request,
                              RecognitionResultHandler handler);
  // Cancels without waiting for the worker, which stops at its next step.
  ~PocketsphinxRecognitionTask() override;

  void cancel() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace platform::linux_backend

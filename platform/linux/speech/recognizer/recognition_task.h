#pragma once

#include <memory>
#include <thread>

#include "platform/audio.h"
#include "platform/linux/speech/engine/speech_models.h"
#include "platform/speech_recognizer.h"

namespace platform::linux_backend {

// A recognition task of the recognizer family: PocketSphinx on a worker thread of its own,
// one live pass over the request's audio. The handler gets the whole transcription so far
// (finished utterances and the current hypothesis) whenever it changes, then a final result
// at the end of the audio, or an error.
class PocketsphinxRecognitionTask : public RecognitionTask {
 public:
  // The request must be one of this backend's; any other ends the task with an error.
  // A file request's file is opened through audio, which must outlive the task.
  PocketsphinxRecognitionTask(SpeechModel model, AudioServices& audio,
                              std::shared_ptr<RecognitionRequest> request,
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

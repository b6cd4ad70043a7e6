#pragma once

#include <memory>

#include "platform/audio.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/recognizer/requests.h"
#include "platform/speech_recognizer.h"

namespace platform::linux_backend {

// The recognizer family on PocketSphinx. Linux has no speech-recognition privacy prompt,
// so authorization is always granted. Files are opened through the audio services, which must
// outlive every task.
class LinuxSpeechRecognizerService : public SpeechRecognizerService {
 public:
  LinuxSpeechRecognizerService(std::shared_ptr<const SpeechModelRegistry> models,
                               DecoderFactory decoders, AudioServices& audio);

  SpeechRecognizerAuthorizationStatus authorizationStatus() override;
  void requestAuthorization(
      std::function<void(SpeechRecognizerAuthorizationStatus status)> handler) override;
  std::shared_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) override;
  std::shared_ptr<AudioBufferRecognitionRequest> makeAudioBufferRequest() override;
  std::shared_ptr<UrlRecognitionRequest> makeUrlRequest(const std::string& path) override;

 private:
  std::shared_ptr<const SpeechModelRegistry> models_;
  const DecoderFactory decoders_;
  AudioServices& audio_;
  const std::shared_ptr<RequestBook> requests_ = std::make_shared<RequestBook>();
};

}  // namespace platform::linux_backend

#include "platform/linux/speech/recognizer/recognizer_service.h"

#include "platform/linux/speech/engine/model_check.h"
#include "platform/linux/speech/recognizer/recognition_task.h"
#include "platform/linux/speech/recognizer/requests.h"

namespace platform::linux_backend {

namespace {

constexpr int kAuthorized = 3;

class PocketsphinxRecognizer : public SpeechRecognizer {
 public:
  PocketsphinxRecognizer(SpeechModel model, AudioServices& audio)
      : model_(std::move(model)), audio_(audio) {}
  bool isAvailable() override { return modelFilesAreSound(model_); }
  bool supportsOnDeviceRecognition() override { return true; }
  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   RecognitionResultHandler handler) override {
    return std::make_shared<PocketsphinxRecognitionTask>(model_, audio_, std::move(request),
                                                         std::move(handler));
  }

 private:
  SpeechModel model_;
  AudioServices& audio_;
};

}  // namespace

LinuxSpeechRecognizerService::LinuxSpeechRecognizerService(
    std::shared_ptr<const SpeechModelRegistry> models, AudioServices& audio)
    : models_(std::move(models)), audio_(audio) {}

int LinuxSpeechRecognizerService::authorizationStatus() {
  return kAuthorized;
}

void LinuxSpeechRecognizerService::requestAuthorization(std::function<void(int status)> handler) {
  handler(kAuthorized);
}

std::shared_ptr<SpeechRecognizer> LinuxSpeechRecognizerService::makeRecognizer(
    const Locale& locale) {
  auto model = models_->modelFor(locale);
  if (!model) return nullptr;
  return std::make_shared<PocketsphinxRecognizer>(std::move(*model), audio_);
}

std::shared_ptr<AudioBufferRecognitionRequest>
LinuxSpeechRecognizerService::makeAudioBufferRequest() {
  return std::make_shared<PocketsphinxBufferRequest>();
}

std::shared_ptr<UrlRecognitionRequest> LinuxSpeechRecognizerService::makeUrlRequest(
    const std::string& path) {
  return std::make_shared<PocketsphinxUrlRequest>(path);
}

}  // namespace platform::linux_backend

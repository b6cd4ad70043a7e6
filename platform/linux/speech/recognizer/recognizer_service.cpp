#include "platform/linux/speech/recognizer/recognizer_service.h"

#include "platform/linux/speech/pocketsphinx/model_check.h"
#include "platform/linux/speech/recognizer/recognition_task.h"
#include "platform/linux/speech/recognizer/requests.h"

namespace platform::linux_backend {

namespace {

class PocketsphinxRecognizer : public SpeechRecognizer {
 public:
  PocketsphinxRecognizer(SpeechModel model, DecoderFactory decoders, AudioServices& audio,
                         std::shared_ptr<RequestBook> requests)
      : model_(std::move(model)),
        decoders_(std::move(decoders)),
        audio_(audio),
        requests_(std::move(requests)) {}
  bool isAvailable() override { return modelFilesAreSound(model_); }
  bool supportsOnDeviceRecognition() override { return true; }
  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   RecognitionResultHandler handler) override {
    // The model and the factory are copied, so one recognizer can start several tasks. A null
    // request, or one the book did not make, still yields a task: find gives nothing, and the task
    // reports the error.
    return std::make_shared<PocketsphinxRecognitionTask>(
        model_, decoders_, audio_, requests_->find(request.get()), std::move(handler));
  }

 private:
  SpeechModel model_;
  DecoderFactory decoders_;
  AudioServices& audio_;
  // Shared ownership keeps the book alive for a recognizer that outlives the service.
  std::shared_ptr<RequestBook> requests_;
};

}  // namespace

LinuxSpeechRecognizerService::LinuxSpeechRecognizerService(
    std::shared_ptr<const SpeechModelRegistry> models, DecoderFactory decoders,
    AudioServices& audio)
    : models_(std::move(models)), decoders_(std::move(decoders)), audio_(audio) {}

SpeechRecognizerAuthorizationStatus LinuxSpeechRecognizerService::authorizationStatus() {
  return SpeechRecognizerAuthorizationStatus::authorized;
}

void LinuxSpeechRecognizerService::requestAuthorization(
    std::function<void(SpeechRecognizerAuthorizationStatus status)> handler) {
  // The handler runs on the caller's thread, before this call returns.
  handler(SpeechRecognizerAuthorizationStatus::authorized);
}

std::shared_ptr<SpeechRecognizer> LinuxSpeechRecognizerService::makeRecognizer(
    const Locale& locale) {
  auto model = models_->modelFor(locale);
  // Callers must expect null for a locale that has no model.
  if (!model) return nullptr;
  return std::make_shared<PocketsphinxRecognizer>(std::move(*model), decoders_, audio_, requests_);
}

std::shared_ptr<AudioBufferRecognitionRequest>
LinuxSpeechRecognizerService::makeAudioBufferRequest() {
  return requests_->makeBufferRequest();
}

std::shared_ptr<UrlRecognitionRequest> LinuxSpeechRecognizerService::makeUrlRequest(
    const std::string& path) {
  return requests_->makeUrlRequest(path);
}

}  // namespace platform::linux_backend

/*
 * Hands out recognizers and recognition requests backed by PocketSphinx. The service looks up a
 * model for the locale in the shared registry and gives it to a recognizer, which starts a task
 * from that model for each request. Authorization is a fixed status, so nobody is asked.
 */
#include "platform/linux/linux_speech_recognizer_service.h"

#include "platform/linux/pocketsphinx_recognition_task.h"
#include "platform/linux/pocketsphinx_requests.h"

namespace platform::linux_backend {

namespace {

constexpr int kAuthorized = 3;

class PocketsphinxRecognizer : public SpeechRecognizer {
 public:
  explicit PocketsphinxRecognizer(SpeechModel model) : model_(std::move(model)) {}
  bool isAvailable() override { return model_.isReadable(); }
  bool supportsOnDeviceRecognition() override { return true; }
  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   RecognitionResultHandler handler) override {
    // The model is passed without a move, so the recognizer keeps it and can start further tasks;
    // the request and handler are handed over.
    return std::make_shared<PocketsphinxRecognitionTask>(model_, std::move(request),
                                                         std::move(handler));
  }

 private:
  SpeechModel model_;
};

}  // namespace

LinuxSpeechRecognizerService::LinuxSpeechRecognizerService(
    std::shared_ptr<const SpeechModelRegistry> models)
    : models_(std::move(models)) {}

int LinuxSpeechRecognizerService::authorizationStatus() {
  return kAuthorized;
}

void LinuxSpeechRecognizerService::requestAuthorization(std::function<void(int status)> handler) {
  // Runs the handler before returning, with the same status authorizationStatus() reports.
  handler(kAuthorized);
}

std::shared_ptr<SpeechRecognizer> LinuxSpeechRecognizerService::makeRecognizer(
    const Locale& locale) {
  auto model = models_->modelFor(locale);
  // Has to come before the dereference below; callers get null for a locale without a model.
  if (!model) return nullptr;
  return std::make_shared<PocketsphinxRecognizer>(std::move(*model));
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

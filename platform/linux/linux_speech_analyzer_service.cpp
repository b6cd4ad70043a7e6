/*
 * Answers speech analyzer queries from the shared model registry: transcription counts as
 * available once one installed model is readable, and a locale as supported when the registry
 * finds a model for it. The factories return null, and an installation request is answered with
 * neither a request nor an error.
 */
#include "platform/linux/linux_speech_analyzer_service.h"

#include <algorithm>

namespace platform::linux_backend {

LinuxSpeechAnalyzerService::LinuxSpeechAnalyzerService(
    std::shared_ptr<const SpeechModelRegistry> models)
    : models_(std::move(models)) {}

bool LinuxSpeechAnalyzerService::transcriberIsAvailable() {
  const auto& installed = models_->installed();
  return std::any_of(installed.begin(), installed.end(),
                     [](const SpeechModel& model) { return model.isReadable(); });
}

void LinuxSpeechAnalyzerService::supportedLocale(
    const Locale& locale, std::function<void(std::optional<Locale>)> handler) {
  auto model = models_->modelFor(locale);
  // Passes on the locale stored in the model, not the caller's, and runs the handler before this
  // method returns.
  handler(model ? std::optional<Locale>(model->locale) : std::nullopt);
}

std::shared_ptr<SpeechTranscriber> LinuxSpeechAnalyzerService::makeTranscriber(const Locale&,
                                                                               TranscriberPreset) {
  return nullptr;
}

void LinuxSpeechAnalyzerService::assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechTranscriber>>&,
    std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<PlatformError>)>
        handler) {
  handler(nullptr, std::nullopt);
}

std::shared_ptr<SpeechAnalyzer> LinuxSpeechAnalyzerService::makeAnalyzer(
    const std::vector<std::shared_ptr<SpeechTranscriber>>&) {
  return nullptr;
}

}  // namespace platform::linux_backend

/*
 * Answers locale questions from the registry of installed models and builds the transcriber and
 * analyzer for a dictation. A transcriber comes first, holding its model or none; the caller then
 * passes it back in the modules of makeAnalyzer(), which joins it to an analyzer and the decoder
 * factory. The callbacks here are called before the method returns.
 */
#include "platform/linux/speech/analyzer/analyzer_service.h"

#include <algorithm>

#include "platform/linux/speech/analyzer/analyzer.h"
#include "platform/linux/speech/analyzer/transcriber.h"
#include "platform/linux/speech/engine/model_check.h"

namespace platform::linux_backend {

LinuxSpeechAnalyzerService::LinuxSpeechAnalyzerService(
    std::shared_ptr<const SpeechModelRegistry> models, DecoderFactory decoders)
    : models_(std::move(models)), decoders_(std::move(decoders)) {}

bool LinuxSpeechAnalyzerService::transcriberIsAvailable() {
  // One sound model is enough, and an empty registry gives false.
  const auto& installed = models_->installed();
  return std::any_of(installed.begin(), installed.end(),
                     [](const SpeechModel& model) { return modelFilesAreSound(model); });
}

void LinuxSpeechAnalyzerService::supportedLocale(
    const Locale& locale, std::function<void(std::optional<Locale>)> handler) {
  // Answers with the found model's own locale, not with a copy of the one asked for.
  auto model = models_->modelFor(locale);
  handler(model ? std::optional<Locale>(model->locale) : std::nullopt);
}

// Every transcriber reports provisional and final results, which is what the one preset asks.
std::shared_ptr<SpeechTranscriber> LinuxSpeechAnalyzerService::makeTranscriber(const Locale& locale,
                                                                               TranscriberPreset) {
  // A locale without a model still gets a transcriber, so the lack shows only when analysis
  // starts.
  return std::make_shared<PocketsphinxTranscriber>(models_->modelFor(locale));
}

void LinuxSpeechAnalyzerService::assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechTranscriber>>&,
    std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<PlatformError>)>
        handler) {
  // A null request without an error says that there is nothing to install, whatever the modules.
  handler(nullptr, std::nullopt);
}

std::shared_ptr<SpeechAnalyzer> LinuxSpeechAnalyzerService::makeAnalyzer(
    const std::vector<std::shared_ptr<SpeechTranscriber>>& modules) {
  // The first module of this backend's type is used and later ones are left out; the cast gives
  // null for a module of another type or a null entry, which is passed over.
  for (const auto& module : modules) {
    if (auto transcriber = std::dynamic_pointer_cast<PocketsphinxTranscriber>(module)) {
      return std::make_shared<PocketsphinxAnalyzer>(std::move(transcriber), decoders_);
    }
  }
  // Without a transcriber of this backend there is nothing to analyse with: starting fails.
  return std::make_shared<PocketsphinxAnalyzer>(
      std::make_shared<PocketsphinxTranscriber>(std::nullopt), decoders_);
}

}  // namespace platform::linux_backend

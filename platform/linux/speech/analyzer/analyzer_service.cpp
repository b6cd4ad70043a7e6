#include "platform/linux/speech/analyzer/analyzer_service.h"

#include <thread>

#include "platform/linux/speech/input/worker_reaper.h"

namespace platform::linux_backend {

namespace {

// The model's code is built for x86-64 with AVX2, FMA and F16C; elsewhere it would die of
// an illegal instruction.
bool processorRunsTheModel() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("f16c");
#else
  return true;
#endif
}

// Downloads and installs one model on a thread of its own: it may take minutes.
class ModelInstallation : public AssetInstallationRequest {
 public:
  ModelInstallation(std::function<std::filesystem::path(const WhisperModelSpec&)> install,
                    const WhisperModelSpec& model)
      : install_(std::move(install)), model_(model) {}

  void downloadAndInstall(CompletionHandler handler) override {
    releaseWorker(std::thread([install = install_, &model = model_, handler = std::move(handler)] {
      std::optional<PlatformError> failure;
      try {
        install(model);
      } catch (const PlatformError& error) {
        failure = error;
      } catch (const std::exception&) {
        failure = PlatformError("The speech model " + model.name + " couldn't be installed.");
      }
      handler(std::move(failure));
    }));
  }

 private:
  const std::function<std::filesystem::path(const WhisperModelSpec&)> install_;
  const WhisperModelSpec& model_;  // of the table of models, which lives for ever
};

}  // namespace

LinuxSpeechAnalyzerService::LinuxSpeechAnalyzerService(ModelAssets assets,
                                                       UtteranceDecoderFactory decoders,
                                                       std::string size)
    : assets_(std::move(assets)), decoders_(std::move(decoders)), size_(std::move(size)) {}

bool LinuxSpeechAnalyzerService::transcriberIsAvailable() {
  static const bool runs = processorRunsTheModel();
  return runs;
}

void LinuxSpeechAnalyzerService::supportedLocale(
    const Locale& locale, std::function<void(std::optional<Locale>)> handler) {
  auto choice = modelChoiceFor(locale, size_);
  handler(choice ? std::optional<Locale>(choice->locale) : std::nullopt);
}

// Every transcriber reports provisional and final results, which is what the one preset asks.
std::shared_ptr<SpeechTranscriber> LinuxSpeechAnalyzerService::makeTranscriber(const Locale& locale,
                                                                               TranscriberPreset) {
  return std::make_shared<AnalyzerTranscriber>(modelChoiceFor(locale, size_));
}

void LinuxSpeechAnalyzerService::assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechTranscriber>>& modules,
    std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<PlatformError>)>
        handler) {
  for (const auto& module : modules) {
    auto transcriber = std::dynamic_pointer_cast<AnalyzerTranscriber>(module);
    if (!transcriber || !transcriber->model()) continue;
    const WhisperModelSpec& model = *transcriber->model()->model;
    if (!assets_.installed(model)) {
      handler(std::make_shared<ModelInstallation>(assets_.install, model), std::nullopt);
      return;
    }
  }
  handler(nullptr, std::nullopt);
}

std::shared_ptr<SpeechAnalyzer> LinuxSpeechAnalyzerService::makeAnalyzer(
    const std::vector<std::shared_ptr<SpeechTranscriber>>& modules) {
  for (const auto& module : modules) {
    if (auto transcriber = std::dynamic_pointer_cast<AnalyzerTranscriber>(module)) {
      return std::make_shared<WhisperAnalyzer>(std::move(transcriber), assets_.installed,
                                               decoders_);
    }
  }
  // Without a transcriber of this backend there is nothing to analyse with: starting fails.
  return std::make_shared<WhisperAnalyzer>(std::make_shared<AnalyzerTranscriber>(std::nullopt),
                                           assets_.installed, decoders_);
}

}  // namespace platform::linux_backend

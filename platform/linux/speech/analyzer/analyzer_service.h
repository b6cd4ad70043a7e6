#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/speech/analyzer/analyzer.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// The models' files: where an installed one is (never touching the network), and the
// installation of one that is missing (blocking; throws PlatformError).
struct ModelAssets {
  InstalledModel installed;
  std::function<std::filesystem::path(const WhisperModelSpec& model)> install;
};

// The analyzer family on Whisper. Every language the models transcribe is served; a model
// that is not installed yet comes with an installation request.
class LinuxSpeechAnalyzerService : public SpeechAnalyzerService {
 public:
  // `size` is the model size, e.g. "base".
  LinuxSpeechAnalyzerService(ModelAssets assets, UtteranceDecoderFactory decoders,
                             std::string size);

  // False only on a processor that lacks what the model's code was built for.
  bool transcriberIsAvailable() override;
  void supportedLocale(const Locale& locale,
                       std::function<void(std::optional<Locale>)> handler) override;
  std::shared_ptr<SpeechTranscriber> makeTranscriber(const Locale& locale,
                                                     TranscriberPreset preset) override;
  void assetInstallationRequest(
      const std::vector<std::shared_ptr<SpeechTranscriber>>& modules,
      std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<PlatformError>)>
          handler) override;
  // Gives an analyzer even for an empty list; that one then fails on starting.
  std::shared_ptr<SpeechAnalyzer> makeAnalyzer(
      const std::vector<std::shared_ptr<SpeechTranscriber>>& modules) override;

 private:
  const ModelAssets assets_;
  const UtteranceDecoderFactory decoders_;
  const std::string size_;
};

}  // namespace platform::linux_backend

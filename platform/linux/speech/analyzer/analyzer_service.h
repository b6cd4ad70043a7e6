/*
 * Declares the entry point of the analyzer family: callers ask it for locales, transcribers and
 * analyzers. It holds only a read-only registry and a decoder factory, and keeps no track of the
 * objects it makes.
 */
#pragma once

#include <memory>

#include "platform/linux/speech/engine/speech_decoder.h"
#include "platform/linux/speech/engine/speech_models.h"
#include "platform/speech_analyzer.h"

namespace platform::linux_backend {

// The analyzer family on PocketSphinx. Models are either installed or unknown, so there is
// never an installation request.
class LinuxSpeechAnalyzerService : public SpeechAnalyzerService {
 public:
  // `models` must not be null: the locale queries and makeTranscriber() use it unchecked.
  LinuxSpeechAnalyzerService(std::shared_ptr<const SpeechModelRegistry> models,
                             DecoderFactory decoders);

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
  std::shared_ptr<const SpeechModelRegistry> models_;
  // Each analyzer gets its own copy, through which both of its passes load their decoders.
  const DecoderFactory decoders_;
};

}  // namespace platform::linux_backend

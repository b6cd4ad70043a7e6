#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/pocketsphinx/decoder_language_model.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"

struct ps_decoder_s;

namespace platform::linux_backend {

// The speech decoder on PocketSphinx, for one model.
class PocketsphinxDecoder : public SpeechDecoder {
 public:
  // Loads the model (about 0.3 s, about 100 MB). Throws PlatformError when it cannot.
  explicit PocketsphinxDecoder(const SpeechModel& model,
                               SearchDepth search = SearchDepth::thorough);
  ~PocketsphinxDecoder() override;
  PocketsphinxDecoder(const PocketsphinxDecoder&) = delete;
  PocketsphinxDecoder& operator=(const PocketsphinxDecoder&) = delete;

  void startStream() override;
  void startUtterance() override;
  void process(std::span<const std::int16_t> samples) override;
  void followRoomWithinUtterances(bool follow) override { followRoom_ = follow; }
  bool inSpeech() const override;
  std::string hypothesis() const override;
  void endUtterance() override;
  // Also without the marks of alternate pronunciations; without times in the rare case the
  // decoder's word segments do not match its hypothesis. A thorough or bounded decoder also
  // gives each word's posterior probability in its word lattice.
  std::vector<TimedWord> timedWords() const override;
  std::string decodeWholeUtterance(std::span<const std::int16_t> samples) override;
  const NextWordModel& languageModel() override;

 private:
  bool followRoom_ = false;
  ps_decoder_s* decoder_ = nullptr;
  // A quick decoder makes no word lattice, so it has no posteriors to give.
  const bool hasPosteriors_;
  std::unique_ptr<DecoderLanguageModel> languageModel_;
};

// Loads PocketSphinx decoders.
DecoderFactory pocketsphinxDecoders();

}  // namespace platform::linux_backend

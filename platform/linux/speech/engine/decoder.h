#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/engine/decoder_language_model.h"
#include "platform/linux/speech/engine/speech_models.h"
#include "platform/linux/speech/written/timed_word.h"

struct ps_decoder_s;

namespace platform::linux_backend {

// One PocketSphinx decoder for one model, fed 16 kHz mono 16-bit samples. Not thread-safe:
// each decoder belongs to the one thread that drives it.
class PocketsphinxDecoder {
 public:
  static constexpr int kSampleRate = 16000;

  enum class Search {
    // The library's own settings, as pocketsphinx_continuous uses them.
    thorough,
    // Narrower beams, fewer paths and a single search pass: about a third of the work,
    // fewer right words. For words that a thorough pass replaces soon after. Voice activity
    // is found alike.
    quick,
  };

  // Loads the model (about 0.3 s, about 100 MB). Throws PlatformError when it cannot.
  explicit PocketsphinxDecoder(const SpeechModel& model, Search search = Search::thorough);
  ~PocketsphinxDecoder();
  PocketsphinxDecoder(const PocketsphinxDecoder&) = delete;
  PocketsphinxDecoder& operator=(const PocketsphinxDecoder&) = delete;

  // Live decoding: one utterance at a time, fed in chunks as the audio arrives.
  void startUtterance();
  void process(std::span<const std::int16_t> samples);
  // Whether the voice-activity detector hears speech at the end of what was fed.
  bool inSpeech() const;
  // The best hypothesis of the utterance so far (its final words once it has ended).
  std::string hypothesis() const;
  void endUtterance();

  // Decodes one whole stored utterance in a single pass, which lets the decoder normalise
  // over all of it; returns its words.
  std::string decodeWholeUtterance(std::span<const std::int16_t> samples);

  // Starts counting time afresh: the words' times of later utterances count from here.
  void startStream();
  // The words of the last hypothesis with their times: the hypothesis' own words, without
  // silences, noises or the marks of alternate pronunciations. Without times (all zero) in
  // the rare case the decoder's word segments do not match its hypothesis.
  std::vector<TimedWord> timedWords() const;
  // The decoder's own language model, for this decoder's thread only.
  const NextWordModel& languageModel();

 private:
  ps_decoder_s* decoder_ = nullptr;
  std::unique_ptr<DecoderLanguageModel> languageModel_;
};

}  // namespace platform::linux_backend

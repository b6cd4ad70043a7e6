#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio_types.h"

struct soxr;

namespace platform::linux_backend {

// Turns PCM buffers of any sample rate and channel layout into the decoder's 16 kHz mono
// 16-bit samples: channels are averaged, then resampled with libsoxr, which keeps its state
// from one buffer to the next. A change of sample rate between buffers starts a new
// resampler after draining the old one.
class SpeechInput {
 public:
  static constexpr double kSampleRate = 16000;

  SpeechInput();
  ~SpeechInput();
  SpeechInput(const SpeechInput&) = delete;
  SpeechInput& operator=(const SpeechInput&) = delete;

  // Appends the converted samples to `out`. Buffers without float samples or with no
  // sample rate are skipped. Throws PlatformError when the resampler cannot be made.
  void push(const PcmBuffer& buffer, std::vector<std::int16_t>& out);
  // Appends what the resampler still holds; call at the end of the audio.
  void flush(std::vector<std::int16_t>& out);

 private:
  void resample(const float* samples, std::size_t count, std::vector<std::int16_t>& out);

  soxr* resampler_ = nullptr;
  double inputRate_ = 0;
  std::vector<float> mono_;
  std::vector<float> resampled_;
};

}  // namespace platform::linux_backend

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/linux/speech/pocketsphinx/speech_levels.h"

namespace webrtc {
class AudioProcessing;
}

namespace platform::linux_backend {

// Cleans the decoder's 16 kHz samples in 10 ms frames before decoding. WebRTC's audio
// processing (high-pass filter and noise suppression) runs on every frame, so its noise
// estimate stays current, but its output is used only while the estimated signal-to-noise
// ratio is low: on clean speech the suppressor costs words. It suppresses strongly where the
// noise masks the consonants' bands, and moderately where it lies below them. A slow gain lifts
// a quiet talker in a quiet room toward a working level; it never lifts noisy input and only
// rises on loud frames, so pauses are not pumped up. Output lags input by under one frame.
class SpeechFrontEnd {
 public:
  static constexpr std::size_t kFrameSamples = 160;

  SpeechFrontEnd();
  ~SpeechFrontEnd();
  SpeechFrontEnd(const SpeechFrontEnd&) = delete;
  SpeechFrontEnd& operator=(const SpeechFrontEnd&) = delete;

  // Appends the cleaned samples of every whole frame; keeps the rest for the next call.
  void push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out);
  // Appends what is left, unprocessed; call at the end of the audio.
  void flush(std::vector<std::int16_t>& out);

  const SpeechLevels& levels() const { return levels_; }
  bool suppressing() const { return levels_.noisy(); }
  // The gain applied to the last frame, in dB.
  double gain() const { return gainDb_; }

 private:
  void processFrame(std::span<const std::int16_t> frame, std::vector<std::int16_t>& out);

  std::unique_ptr<webrtc::AudioProcessing> processing_;
  SpeechLevels levels_;
  double gainDb_ = 0;
  std::vector<std::int16_t> pending_;
};

}  // namespace platform::linux_backend

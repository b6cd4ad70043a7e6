#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::linux_backend {

// The level, in dB relative to full scale, of `samples` 16-bit samples whose squares sum to
// `energy`; SpeechLevels::kSilence for none or digital silence.
double levelOf(double energy, std::size_t samples);

// What the front end decides from the levels of 10 ms frames of 16-bit samples: the noise
// floor (a slowly rising minimum), the talker's peak (a slowly falling maximum), and whether
// the signal-to-noise ratio is low enough for noise suppression, with hysteresis.
// Levels are in dB relative to full scale; digital silence counts as kSilence.
//
// The ratio is estimated twice, and the lower counts: on the plain frames, and on
// pre-emphasised ones (x[n] - 0.97 x[n-1], as the decoder's own front end sees them). The
// plain estimate catches loud low-frequency noise, a rumble or a fan; the pre-emphasised one
// weighs the bands that carry the consonants, and catches a hiss that masks them while the
// voice's own low frequencies keep the plain ratio high. Which of the two finds the noise
// says how hard it may be suppressed: noise below the consonants' bands costs the decoder
// fewer words than strong suppression of it does.
class SpeechLevels {
 public:
  static constexpr double kSilence = -90.0;
  // Noisy below the first ratio, clean again above the second. Read speech recorded in a
  // quiet room (LibriVox) estimates 26 to 32 dB plain and 35 to 43 dB pre-emphasised; pink
  // noise 15 dB under the speech over the whole file estimates about 22 dB plain but 13 to
  // 17 dB pre-emphasised, and the suppressor helps it.
  static constexpr double kNoisyBelow = 20.0;
  static constexpr double kCleanAbove = 23.0;
  // A floor below this is a quiet room whatever the ratio: a file's digital silence before
  // the first word, or a quiet talker there, passes unchanged.
  static constexpr double kQuietRoomFloor = -60.0;

  // Takes one frame's samples.
  void add(std::span<const std::int16_t> frame);

  double frameLevel() const { return frame_; }
  double floor() const { return plain_.floor; }
  double peak() const { return plain_.peak; }
  // Peak against floor, in dB: the lower of the plain and the pre-emphasised estimate.
  double signalToNoise() const { return std::min(plain_.ratio(), emphasised_.ratio()); }
  // Whether the noise floor is up and the estimated ratio low enough for noise suppression.
  bool noisy() const { return noisy_; }
  // Whether, besides, the pre-emphasised ratio is that low: the noise masks the bands that
  // carry the consonants. Never without noisy().
  bool masking() const { return masking_; }

 private:
  // The floor and peak of one series of frame levels.
  struct Track {
    double floor = kSilence;
    double peak = kSilence;
    void add(double level, bool first);
    double ratio() const { return peak - floor; }
  };

  bool started_ = false;
  std::int16_t lastSample_ = 0;
  double frame_ = kSilence;
  Track plain_;
  Track emphasised_;
  bool noisy_ = false;
  bool masking_ = false;
};

}  // namespace platform::linux_backend

#pragma once

#include <cstdint>
#include <span>

namespace platform::linux_backend {

// What the front end decides from the levels of 10 ms frames of 16-bit samples: the noise
// floor (a slowly rising minimum), the talker's peak (a slowly falling maximum), and from
// the two an estimate of the signal-to-noise ratio, with hysteresis on whether it is low.
// Levels are in dB relative to full scale; digital silence counts as kSilence.
class SpeechLevels {
 public:
  static constexpr double kSilence = -90.0;
  // Noisy below the first ratio, clean again above the second. Read speech recorded in a
  // quiet room (LibriVox) estimates 26 to 32 dB, and the suppressor costs it words; speech
  // with pink noise at 10 dB over the whole file estimates 16 to 18 dB.
  static constexpr double kNoisyBelow = 20.0;
  static constexpr double kCleanAbove = 23.0;
  // A floor below this is a quiet room whatever the ratio: a file's digital silence before
  // the first word, or a quiet talker there, passes unchanged.
  static constexpr double kQuietRoomFloor = -60.0;

  // Takes one frame's samples.
  void add(std::span<const std::int16_t> frame);

  double frameLevel() const { return frame_; }
  double floor() const { return floor_; }
  double peak() const { return peak_; }
  // Peak against floor, in dB.
  double signalToNoise() const { return peak_ - floor_; }
  // Whether the noise floor is up and the estimated ratio low enough for noise suppression.
  bool noisy() const { return noisy_; }

 private:
  bool started_ = false;
  double frame_ = kSilence;
  double floor_ = kSilence;
  double peak_ = kSilence;
  bool noisy_ = false;
};

}  // namespace platform::linux_backend

#include "platform/linux/speech/engine/speech_levels.h"

#include <algorithm>
#include <cmath>

namespace platform::linux_backend {

namespace {

// Per 10 ms frame. The floor follows quieter frames quickly and louder ones by 5 dB a second,
// so that the pauses between words pull it back down while a noise that starts is followed
// within seconds (from a microphone's hiss to a loud fan in about ten). The
// peak falls by 1 dB a second, so that a pause does not make the talker seem quieter.
constexpr double kFloorFall = 0.2;  // share of the distance to a quieter frame
constexpr double kFloorRise = 0.05;
constexpr double kPeakFall = 0.01;

double levelOf(std::span<const std::int16_t> frame) {
  if (frame.empty()) return SpeechLevels::kSilence;
  double energy = 0;
  for (std::int16_t sample : frame) energy += double(sample) * sample;
  energy /= double(frame.size()) * 32768.0 * 32768.0;
  return std::max(SpeechLevels::kSilence, 10.0 * std::log10(energy + 1e-12));
}

}  // namespace

void SpeechLevels::add(std::span<const std::int16_t> frame) {
  frame_ = levelOf(frame);
  if (!started_) {
    started_ = true;
    floor_ = peak_ = frame_;
  } else {
    floor_ = frame_ < floor_ ? floor_ + (frame_ - floor_) * kFloorFall
                             : std::min(frame_, floor_ + kFloorRise);
    peak_ = std::max({frame_, peak_ - kPeakFall, floor_});
  }
  if (floor_ < kQuietRoomFloor) {
    noisy_ = false;
  } else if (noisy_) {
    noisy_ = signalToNoise() <= kCleanAbove;
  } else {
    noisy_ = signalToNoise() < kNoisyBelow;
  }
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/pocketsphinx/speech_levels.h"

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
constexpr double kEmphasis = 0.97;

// Noisy below one ratio, clean again only above the other, so that a judgement does not flip
// within a sentence. The same thresholds on the lower ratio and on the pre-emphasised one
// keep masking within noisy.
bool judgedNoisy(bool wasNoisy, double ratio) {
  return wasNoisy ? ratio <= SpeechLevels::kCleanAbove : ratio < SpeechLevels::kNoisyBelow;
}

}  // namespace

double levelOf(double energy, std::size_t samples) {
  if (samples == 0) return SpeechLevels::kSilence;
  energy /= double(samples) * 32768.0 * 32768.0;
  return std::max(SpeechLevels::kSilence, 10.0 * std::log10(energy + 1e-12));
}

void SpeechLevels::Track::add(double level, bool first) {
  if (first) {
    floor = peak = level;
    return;
  }
  floor =
      level < floor ? floor + (level - floor) * kFloorFall : std::min(level, floor + kFloorRise);
  peak = std::max({level, peak - kPeakFall, floor});
}

void SpeechLevels::add(std::span<const std::int16_t> frame) {
  double plain = 0;
  double emphasised = 0;
  // The first frame's first sample has no predecessor; it is taken as its own.
  double previous = started_ ? lastSample_ : (frame.empty() ? 0 : frame.front());
  for (std::int16_t sample : frame) {
    const double tilted = sample - kEmphasis * previous;
    plain += double(sample) * sample;
    emphasised += tilted * tilted;
    previous = sample;
  }
  if (!frame.empty()) lastSample_ = frame.back();
  frame_ = levelOf(plain, frame.size());
  plain_.add(frame_, !started_);
  emphasised_.add(levelOf(emphasised, frame.size()), !started_);
  started_ = true;

  const bool quietRoom = plain_.floor < kQuietRoomFloor;
  noisy_ = !quietRoom && judgedNoisy(noisy_, signalToNoise());
  masking_ = !quietRoom && judgedNoisy(masking_, emphasised_.ratio());
}

}  // namespace platform::linux_backend

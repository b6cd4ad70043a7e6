#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/speech/pocketsphinx/speech_levels.h"

namespace platform::linux_backend {

// The loudness of a stream of 16 kHz samples, 10 ms frame by 10 ms frame, on the decoder's
// frame grid, so that a word's times find the frames it was heard in.
class FrameLoudness {
 public:
  static constexpr std::size_t kFrameSamples = 160;
  static constexpr double kFramesPerSecond = 100;
  static constexpr std::size_t kHeldFrames = 7;

  // Appends samples; a frame may span calls.
  void add(std::span<const std::int16_t> samples);
  // The loudest whole frame from `start` to `end` (seconds from the first sample), in dB
  // relative to full scale; none when no such frame is known.
  std::optional<double> loudestBetween(double start, double end) const;
  // How loud a time span is held (`start` to `end`, seconds from the first sample): the level
  // that kHeldFrames of its whole frames reach (all of them, for a shorter span), in dB
  // relative to full scale, so that a knock of a few frames inside a word does not set it;
  // none when no such frame is known.
  std::optional<double> levelHeldBetween(double start, double end) const;
  // Lets go of the frames before `time`; times still count from the first sample.
  void forgetBefore(double time);

 private:
  // The whole frames known from `start` to `end`.
  std::span<const float> framesBetween(double start, double end) const;

  std::vector<float> levels_;
  std::size_t firstFrame_ = 0;  // the stream's frame that levels_ begins with
  double energy_ = 0;           // of the frame being filled
  std::size_t filled_ = 0;
};

}  // namespace platform::linux_backend

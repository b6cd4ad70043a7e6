#include "platform/linux/speech/engine/frame_loudness.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::linux_backend {

namespace {

// Rounds to the nearest frame, since 0.29 * 100 falls just short of 29 in floating point and would
// be cut to 28. Negative times count as 0.
std::size_t frameAt(double time) {
  return static_cast<std::size_t>(
      std::llround(std::max(0.0, time) * FrameLoudness::kFramesPerSecond));
}

}  // namespace

void FrameLoudness::add(std::span<const std::int16_t> samples) {
  for (std::int16_t sample : samples) {
    energy_ += double(sample) * sample;
    // An unfinished frame carries over: 170 samples give one level and leave 10 for the next call.
    if (++filled_ < kFrameSamples) continue;
    levels_.push_back(static_cast<float>(levelOf(energy_, filled_)));
    energy_ = 0;
    filled_ = 0;
  }
}

std::optional<double> FrameLoudness::loudestBetween(double start, double end) const {
  const std::size_t first = std::max(frameAt(start), firstFrame_);
  const std::size_t last = std::min(frameAt(end), firstFrame_ + levels_.size());
  if (first >= last) return std::nullopt;
  const auto begin = levels_.begin() + static_cast<std::ptrdiff_t>(first - firstFrame_);
  return *std::max_element(begin, begin + static_cast<std::ptrdiff_t>(last - first));
}

std::optional<double> FrameLoudness::levelHeldBetween(double start, double end) const {
  const std::size_t first = std::max(frameAt(start), firstFrame_);
  const std::size_t last = std::min(frameAt(end), firstFrame_ + levels_.size());
  if (first >= last) return std::nullopt;
  const auto begin = levels_.begin() + static_cast<std::ptrdiff_t>(first - firstFrame_);
  std::vector<float> span(begin, begin + static_cast<std::ptrdiff_t>(last - first));
  const std::size_t rank = std::min(kHeldFrames, span.size()) - 1;
  std::nth_element(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(rank), span.end(),
                   std::greater<>());
  return span[rank];
}

void FrameLoudness::forgetBefore(double time) {
  // Stops at the end of the known frames, so that firstFrame_ never runs ahead of the stream and
  // the next frame added keeps its right number.
  const std::size_t frame = std::min(frameAt(time), firstFrame_ + levels_.size());
  if (frame <= firstFrame_) return;
  levels_.erase(levels_.begin(),
                levels_.begin() + static_cast<std::ptrdiff_t>(frame - firstFrame_));
  firstFrame_ = frame;
}

}  // namespace platform::linux_backend

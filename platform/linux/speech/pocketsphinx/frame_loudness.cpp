#include "platform/linux/speech/pocketsphinx/frame_loudness.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::linux_backend {

namespace {

std::size_t frameAt(double time) {
  return static_cast<std::size_t>(
      std::llround(std::max(0.0, time) * FrameLoudness::kFramesPerSecond));
}

}  // namespace

void FrameLoudness::add(std::span<const std::int16_t> samples) {
  for (std::int16_t sample : samples) {
    energy_ += double(sample) * sample;
    if (++filled_ < kFrameSamples) continue;
    levels_.push_back(static_cast<float>(levelOf(energy_, filled_)));
    energy_ = 0;
    filled_ = 0;
  }
}

std::span<const float> FrameLoudness::framesBetween(double start, double end) const {
  const std::size_t first = std::max(frameAt(start), firstFrame_);
  const std::size_t last = std::min(frameAt(end), firstFrame_ + levels_.size());
  if (first >= last) return {};
  return std::span(levels_).subspan(first - firstFrame_, last - first);
}

std::optional<double> FrameLoudness::loudestBetween(double start, double end) const {
  const auto frames = framesBetween(start, end);
  if (frames.empty()) return std::nullopt;
  return *std::ranges::max_element(frames);
}

std::optional<double> FrameLoudness::levelHeldBetween(double start, double end) const {
  const auto frames = framesBetween(start, end);
  if (frames.empty()) return std::nullopt;
  std::vector<float> sorted(frames.begin(), frames.end());
  const auto rank = static_cast<std::ptrdiff_t>(std::min(kHeldFrames, sorted.size()) - 1);
  std::ranges::nth_element(sorted, sorted.begin() + rank, std::greater<>());
  return sorted[static_cast<std::size_t>(rank)];
}

void FrameLoudness::forgetBefore(double time) {
  const std::size_t frame = std::min(frameAt(time), firstFrame_ + levels_.size());
  if (frame <= firstFrame_) return;
  levels_.erase(levels_.begin(),
                levels_.begin() + static_cast<std::ptrdiff_t>(frame - firstFrame_));
  firstFrame_ = frame;
}

}  // namespace platform::linux_backend

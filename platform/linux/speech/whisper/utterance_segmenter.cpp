#include "platform/linux/speech/whisper/utterance_segmenter.h"

#include <algorithm>

namespace platform::linux_backend {

namespace {

double meanSquare(std::span<const float> frame) {
  double sum = 0;
  for (const float sample : frame) sum += static_cast<double>(sample) * sample;
  return frame.empty() ? 0.0 : sum / static_cast<double>(frame.size());
}

}  // namespace

UtteranceSegmenter::UtteranceSegmenter(Settings settings) : settings_(settings) {}

std::optional<std::vector<float>> UtteranceSegmenter::add(std::span<const float> frame,
                                                          bool voiced) {
  audio_.insert(audio_.end(), frame.begin(), frame.end());
  if (!inUtterance_) {
    recent_.push_back(voiced);
    if (recent_.size() > settings_.startWindowFrames) recent_.erase(recent_.begin());
    const auto voicedInWindow =
        static_cast<std::size_t>(std::count(recent_.begin(), recent_.end(), true));
    if (voicedInWindow >= settings_.startVoicedFrames) {
      // The utterance begins its lead before the window's first voiced frame.
      const auto firstVoiced = static_cast<std::size_t>(
          std::find(recent_.begin(), recent_.end(), true) - recent_.begin());
      const std::size_t keptFrames = settings_.leadFrames + recent_.size() - firstVoiced;
      const std::size_t kept = std::min(audio_.size(), keptFrames * kFrameSamples);
      audio_.erase(audio_.begin(), audio_.end() - static_cast<std::ptrdiff_t>(kept));
      inUtterance_ = true;
      frames_ = audio_.size() / kFrameSamples;
      voicedFrames_ = voicedInWindow;
      silentRun_ = 0;
      recent_.clear();
      loudest_ = 0;
      return std::nullopt;
    }
    // Idle: keep only the lead-in and the start window.
    const std::size_t kept = (settings_.leadFrames + settings_.startWindowFrames) * kFrameSamples;
    if (audio_.size() > kept) {
      audio_.erase(audio_.begin(),
                   audio_.begin() + static_cast<std::ptrdiff_t>(audio_.size() - kept));
    }
    return std::nullopt;
  }
  ++frames_;
  if (voiced && !quietAfterLoudest(frame)) {
    ++voicedFrames_;
    silentRun_ = 0;
  } else {
    ++silentRun_;
  }
  if (silentRun_ >= settings_.endSilentFrames || frames_ >= settings_.longestFrames) {
    return close();
  }
  return std::nullopt;
}

// Only voiced frames set the loudest: a door that slams is no measure of the voice.
bool UtteranceSegmenter::quietAfterLoudest(std::span<const float> frame) {
  const double energy = meanSquare(frame);
  loudest_ = std::max(loudest_, energy);
  return settings_.pauseBelowLoudest > 0 && energy * settings_.pauseBelowLoudest < loudest_;
}

std::optional<std::vector<float>> UtteranceSegmenter::finish() {
  if (!inUtterance_) {
    audio_.clear();
    recent_.clear();
    return std::nullopt;
  }
  return close();
}

std::optional<std::span<const float>> UtteranceSegmenter::endingHere() const {
  if (!inUtterance_ || silentRun_ < settings_.trailFrames ||
      voicedFrames_ < settings_.fewestVoicedFrames) {
    return std::nullopt;
  }
  return std::span<const float>(audio_).first(audio_.size() - pausePastTrail());
}

std::size_t UtteranceSegmenter::pausePastTrail() const {
  const std::size_t frames =
      silentRun_ > settings_.trailFrames ? silentRun_ - settings_.trailFrames : 0;
  return std::min(frames * kFrameSamples, audio_.size());
}

std::optional<std::vector<float>> UtteranceSegmenter::close() {
  // The pause that ended it is kept only as far as the trail; the end of the pause may be
  // the lead-in of what follows.
  const std::size_t dropped = pausePastTrail();
  std::vector<float> utterance;
  utterance.swap(audio_);
  const std::size_t lead = std::min(settings_.leadFrames * kFrameSamples, dropped);
  audio_.assign(utterance.end() - static_cast<std::ptrdiff_t>(lead), utterance.end());
  utterance.resize(utterance.size() - dropped);
  const bool enoughVoice = voicedFrames_ >= settings_.fewestVoicedFrames;
  inUtterance_ = false;
  frames_ = voicedFrames_ = silentRun_ = 0;
  if (!enoughVoice) return std::nullopt;
  return utterance;
}

}  // namespace platform::linux_backend

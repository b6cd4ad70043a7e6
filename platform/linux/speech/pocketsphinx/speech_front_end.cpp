#include "platform/linux/speech/pocketsphinx/speech_front_end.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>

#include "platform/error.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"

namespace platform::linux_backend {

namespace {

// The gain brings the talker's peak frames toward this level, by at most kMostGain, rising
// by kGainRise per frame and only on frames this far above the noise floor.
constexpr double kPeakTarget = -32.0;
constexpr double kMostGain = 30.0;
constexpr double kGainRise = 0.3;
constexpr double kLoudFrameAboveFloor = 20.0;

}  // namespace

SpeechFrontEnd::SpeechFrontEnd() : processing_(webrtc::AudioProcessing::Create()) {
  if (!processing_ || processing_->high_pass_filter()->Enable(true) != 0 ||
      processing_->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh) != 0 ||
      processing_->noise_suppression()->Enable(true) != 0) {
    throw PlatformError("The audio can't be prepared for speech recognition.");
  }
}

SpeechFrontEnd::~SpeechFrontEnd() = default;

void SpeechFrontEnd::push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out) {
  if (!pending_.empty()) {
    const std::size_t taken = std::min(kFrameSamples - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + taken);
    samples = samples.subspan(taken);
    if (pending_.size() < kFrameSamples) return;
    processFrame(pending_, out);
    pending_.clear();
  }
  while (samples.size() >= kFrameSamples) {
    processFrame(samples.first(kFrameSamples), out);
    samples = samples.subspan(kFrameSamples);
  }
  pending_.assign(samples.begin(), samples.end());
}

void SpeechFrontEnd::flush(std::vector<std::int16_t>& out) {
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

void SpeechFrontEnd::processFrame(std::span<const std::int16_t> frame,
                                  std::vector<std::int16_t>& out) {
  levels_.add(frame);
  // Strongly where the noise masks the consonants' bands (and while clean, where the output
  // goes unused); a level the module refuses leaves the one before, asked for again next frame.
  webrtc::NoiseSuppression* suppression = processing_->noise_suppression();
  const auto level = !levels_.noisy() || levels_.masking() ? webrtc::NoiseSuppression::kHigh
                                                           : webrtc::NoiseSuppression::kModerate;
  if (suppression->level() != level) suppression->set_level(level);
  webrtc::AudioFrame processed;
  processed.sample_rate_hz_ = SpeechDecoder::kSampleRate;
  processed.num_channels_ = 1;
  processed.samples_per_channel_ = kFrameSamples;
  std::copy(frame.begin(), frame.end(), processed.data_);
  // A frame the module refuses is passed on as it came.
  const bool cleaned = processing_->ProcessStream(&processed) == 0;
  const std::int16_t* source = cleaned && levels_.noisy() ? processed.data_ : frame.data();

  const double wanted =
      levels_.noisy() ? 0.0 : std::clamp(kPeakTarget - levels_.peak(), 0.0, kMostGain);
  if (gainDb_ > wanted) {
    gainDb_ = wanted;
  } else if (levels_.frameLevel() > levels_.floor() + kLoudFrameAboveFloor) {
    gainDb_ = std::min(wanted, gainDb_ + kGainRise);
  }
  if (gainDb_ == 0.0) {
    out.insert(out.end(), source, source + kFrameSamples);
    return;
  }
  const double factor = std::pow(10.0, gainDb_ / 20.0);
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    const double lifted = std::clamp(source[i] * factor, -32768.0, 32767.0);
    out.push_back(static_cast<std::int16_t>(std::lrint(lifted)));
  }
}

}  // namespace platform::linux_backend

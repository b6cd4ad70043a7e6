#include "platform/linux/speech/whisper/voice_activity.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>

#include "platform/error.h"

namespace platform::linux_backend {

namespace {
constexpr int kSampleRate = 16000;
constexpr std::size_t kFrameSamples = 160;
}  // namespace

VoiceActivity::VoiceActivity() : processing_(webrtc::AudioProcessing::Create()) {
  // Moderate: the low setting, WebRTC's most aggressive, cut the quiet ends of words.
  if (!processing_ ||
      processing_->voice_detection()->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood) !=
          0 ||
      processing_->voice_detection()->set_frame_size_ms(10) != 0 ||
      processing_->voice_detection()->Enable(true) != 0) {
    throw PlatformError("The audio can't be prepared for speech recognition.");
  }
}

VoiceActivity::~VoiceActivity() = default;

bool VoiceActivity::voiced(std::span<const float> frame) {
  webrtc::AudioFrame audio;
  audio.sample_rate_hz_ = kSampleRate;
  audio.num_channels_ = 1;
  audio.samples_per_channel_ = kFrameSamples;
  const std::size_t count = std::min(frame.size(), kFrameSamples);
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    const float sample = i < count ? frame[i] : 0.0f;
    audio.data_[i] =
        static_cast<std::int16_t>(std::lrint(std::clamp(sample * 32768.0f, -32768.0f, 32767.0f)));
  }
  if (processing_->ProcessStream(&audio) != 0) return false;
  return processing_->voice_detection()->stream_has_voice();
}

}  // namespace platform::linux_backend

#pragma once

#include <memory>
#include <span>

namespace webrtc {
class AudioProcessing;
}

namespace platform::linux_backend {

// WebRTC's voice activity detector over 10 ms frames of 16 kHz mono audio. It tells speech
// from a room's steady noise well; what it takes for voice beyond that (music, a television)
// the model's own no-speech judgement sorts out.
class VoiceActivity {
 public:
  // Throws PlatformError when the detector cannot be made.
  VoiceActivity();
  ~VoiceActivity();
  VoiceActivity(const VoiceActivity&) = delete;
  VoiceActivity& operator=(const VoiceActivity&) = delete;

  // Whether the frame (160 samples in [-1, 1]) holds voice.
  bool voiced(std::span<const float> frame);

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
};

}  // namespace platform::linux_backend

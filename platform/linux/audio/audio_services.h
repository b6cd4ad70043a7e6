#pragma once

#include "platform/audio.h"

namespace platform::linux_backend {

// Audio on Linux: PulseAudio capture, libsndfile files, libsoxr conversion. Linux has no
// microphone privacy prompt, so access is always authorized.
class LinuxAudioServices : public AudioServices {
 public:
  std::shared_ptr<AudioEngine> makeAudioEngine() override;
  std::shared_ptr<AudioConverter> makeConverter(const AudioFormat& from,
                                                const AudioFormat& to) override;
  std::shared_ptr<AudioFile> openAudioFileForReading(const std::string& path) override;
  MicrophoneAuthorizationStatus microphoneAuthorizationStatus() override;
  void requestMicrophoneAccess(std::function<void(bool granted)> handler) override;
};

}  // namespace platform::linux_backend

/*
 * Answers audio requests without touching a device: both factories return null and opening a file
 * throws PlatformError, so callers must handle either. Microphone access is always reported as
 * granted.
 */
#include "platform/linux/linux_audio_services.h"

namespace platform::linux_backend {

namespace {
constexpr int kAuthorized = 3;
}  // namespace

std::shared_ptr<AudioEngine> LinuxAudioServices::makeAudioEngine() {
  return nullptr;
}

std::shared_ptr<AudioConverter> LinuxAudioServices::makeConverter(const AudioFormat&,
                                                                  const AudioFormat&) {
  return nullptr;
}

std::shared_ptr<AudioFile> LinuxAudioServices::openAudioFileForReading(const std::string&) {
  throw PlatformError("Audio files can't be read yet.");
}

int LinuxAudioServices::microphoneAuthorizationStatus() {
  return kAuthorized;
}

// The handler runs on the caller's thread before this returns.
void LinuxAudioServices::requestMicrophoneAccess(std::function<void(bool granted)> handler) {
  handler(true);
}

}  // namespace platform::linux_backend

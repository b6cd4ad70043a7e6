/*
 * Builds the Linux backends behind the shared audio interface, each factory call going straight to
 * the matching class. Permission is answered on the spot, and nothing here keeps state.
 */
#include "platform/linux/audio/audio_services.h"

#include "platform/linux/audio/pulse_audio_engine.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_converter.h"

namespace platform::linux_backend {

std::shared_ptr<AudioEngine> LinuxAudioServices::makeAudioEngine() {
  return std::make_shared<PulseAudioEngine>();
}

std::shared_ptr<AudioConverter> LinuxAudioServices::makeConverter(const AudioFormat& from,
                                                                  const AudioFormat& to) {
  return SoxrConverter::make(from, to);
}

std::shared_ptr<AudioFile> LinuxAudioServices::openAudioFileForReading(const std::string& path) {
  return SndfileAudioFile::open(path);
}

MicrophoneAuthorizationStatus LinuxAudioServices::microphoneAuthorizationStatus() {
  return MicrophoneAuthorizationStatus::authorized;
}

void LinuxAudioServices::requestMicrophoneAccess(std::function<void(bool granted)> handler) {
  // Runs on the caller's thread before this method returns, so a caller must not hold a lock that
  // its handler takes.
  handler(true);
}

}  // namespace platform::linux_backend

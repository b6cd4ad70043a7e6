#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace platform::linux_backend {

// An audio file read through libsndfile (WAV, AIFF, CAF, FLAC, Ogg Vorbis and Opus, MP3...),
// handed out as 32-bit float samples at the file's own rate and channel count.
class SndfileAudioFile : public AudioFile {
 public:
  // Throws PlatformError with a sentence that tells the user what is wrong with the file.
  static std::shared_ptr<SndfileAudioFile> open(const std::string& path);
  ~SndfileAudioFile() override;
  SndfileAudioFile(const SndfileAudioFile&) = delete;
  SndfileAudioFile& operator=(const SndfileAudioFile&) = delete;

  AudioFormat processingFormat() const override;
  std::int64_t length() const override;
  void read(PcmBuffer& buffer) override;

 private:
  SndfileAudioFile(std::string path, int fd, SNDFILE* file, const SF_INFO& info);

  std::string path_;
  // libsndfile reads through this descriptor but leaves closing it to us.
  int fd_;
  SNDFILE* file_;
  SF_INFO info_;
  // libsndfile reads interleaved frames; they are spread over the channels from here.
  std::vector<float> interleaved_;
};

}  // namespace platform::linux_backend

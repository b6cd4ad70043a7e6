#include "platform/linux/audio/sndfile_audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace platform::linux_backend {

namespace {

// libsndfile keeps the error of a failed open in one process-wide slot.
std::mutex openErrorMutex;

std::string quoted(const std::string& path) {
  return "\u201C" + path + "\u201D";
}

// libsndfile's messages end with a full stop; ours put them in parentheses.
std::string withoutFinalStop(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

PlatformError openFailure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return PlatformError("The audio file " + quoted(path) + " doesn't exist.");
    case EACCES:
    case EPERM:
      return PlatformError("You don't have permission to read the audio file " + quoted(path) +
                           ".");
    default:
      return PlatformError("The audio file " + quoted(path) + " couldn't be opened.");
  }
}

// Recordings run from a few thousand samples a second up. A header that claims far fewer is
// damaged, and taking it at its word would stretch a small file into hours of audio to
// resample and recognize.
constexpr int kLowestSampleRate = 1000;

PlatformError notAudio(const std::string& path, const std::string& detail) {
  return PlatformError(quoted(path) + " isn't an audio file that can be read (" + detail + ").");
}

// Opens the file itself first, so that a missing file, a folder or a permission problem is
// told apart from contents that are not audio. Not blocking: opening a named pipe would
// otherwise wait for a writer.
int openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw openFailure(path, errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    throw openFailure(path, error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    throw PlatformError(quoted(path) + " is a folder, not an audio file.");
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    throw PlatformError(quoted(path) + " isn't a file, so it can't be read as audio.");
  }
  if (status.st_size == 0) {
    ::close(fd);
    throw PlatformError("The audio file " + quoted(path) + " is empty.");
  }
  return fd;
}

}  // namespace

std::shared_ptr<SndfileAudioFile> SndfileAudioFile::open(const std::string& path) {
  const int fd = openRegularFile(path);
  SF_INFO info{};
  SNDFILE* file = nullptr;
  {
    std::lock_guard lock(openErrorMutex);
    file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
      // Read the shared error before another thread's open can replace it.
      const std::string detail = withoutFinalStop(sf_strerror(nullptr));
      ::close(fd);
      throw notAudio(path, detail);
    }
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    ::close(fd);
    throw notAudio(path, "it has no channels or no sample rate");
  }
  if (info.samplerate < kLowestSampleRate) {
    sf_close(file);
    ::close(fd);
    throw notAudio(path,
                   "its sample rate of " + std::to_string(info.samplerate) + " Hz is too low");
  }
  return std::shared_ptr<SndfileAudioFile>(new SndfileAudioFile(path, fd, file, info));
}

SndfileAudioFile::SndfileAudioFile(std::string path, int fd, SNDFILE* file, const SF_INFO& info)
    : path_(std::move(path)), fd_(fd), file_(file), info_(info) {}

SndfileAudioFile::~SndfileAudioFile() {
  sf_close(file_);
  ::close(fd_);
}

AudioFormat SndfileAudioFile::processingFormat() const {
  return AudioFormat{CommonFormat::pcmFloat32, static_cast<double>(info_.samplerate),
                     static_cast<std::uint32_t>(info_.channels), false};
}

std::int64_t SndfileAudioFile::length() const {
  return info_.frames;
}

void SndfileAudioFile::read(PcmBuffer& buffer) {
  const auto channels = static_cast<std::size_t>(info_.channels);
  const AudioFormat& format = buffer.format();
  if (format.commonFormat != CommonFormat::pcmFloat32 || format.interleaved ||
      format.channelCount != channels || buffer.floatChannelData() == nullptr)
    throw PlatformError("The audio file " + quoted(path_) +
                        " can't be read into a buffer of another format.");
  interleaved_.resize(std::size_t{buffer.frameCapacity()} * channels);
  const sf_count_t got = sf_readf_float(file_, interleaved_.data(), buffer.frameCapacity());
  // sf_error on an open file reads that file's own error, not the shared slot.
  if (sf_error(file_) != SF_ERR_NO_ERROR)
    throw PlatformError("The audio file " + quoted(path_) + " couldn't be read (" +
                        withoutFinalStop(sf_strerror(file_)) + ").");
  const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
  float* const* out = buffer.floatChannelData();
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < frames; ++i) out[c][i] = interleaved_[i * channels + c];
  buffer.setFrameLength(static_cast<std::uint32_t>(frames));
}

}  // namespace platform::linux_backend

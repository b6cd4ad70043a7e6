// Any bytes as an audio file, opened by path with the real libsndfile reader, then mixed to
// mono and converted to the speech model's 16 kHz the two ways the helper does it: the
// engines' helpers with a soxr converter (live audio), and the decoders' input stage (files).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictation/engines/audio_format.h"
#include "platform/error.h"
#include "platform/linux/audio/sndfile_audio_file.h"
#include "platform/linux/audio/soxr_converter.h"
#include "platform/linux/speech/input/speech_input.h"

namespace {

using platform::AudioFormat;
using platform::PcmBuffer;

constexpr std::uint32_t kBlockFrames = 4096;  // what the engines read and tap
// A few bytes of a compressed format, or a header with a tiny sample rate, can stand for
// hours of audio; the code is the same after the first blocks, so a run stops there.
constexpr std::uint64_t kMaximumFrames = std::uint64_t{1} << 18;
constexpr double kMaximumSeconds = 30;
const AudioFormat kModelFormat{platform::CommonFormat::pcmFloat32, 16000, 1, false};

// A memory file whose /proc path can be opened like any other file.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size)
      : fd_(memfd_create("fuzz-audio", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    for (std::size_t written = 0; written < size;) {
      const auto n = ::write(fd_, data + written, size - written);
      if (n <= 0) std::abort();
      written += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

void readAll(platform::AudioFile& file) {
  const AudioFormat format = file.processingFormat();
  if (format.channelCount == 0 || !(format.sampleRate > 0)) std::abort();
  auto block = PcmBuffer::make(format, kBlockFrames);
  if (!block) return;  // more channels than a buffer may hold: the engines refuse it too
  const AudioFormat mono = dictation::monoFormat(format);
  auto converter = platform::linux_backend::SoxrConverter::make(mono, kModelFormat);
  if (!converter) std::abort();
  platform::linux_backend::SpeechInput input;
  std::vector<std::int16_t> samples;

  const double frameLimit =
      std::min(static_cast<double>(kMaximumFrames),
               std::max(double{kBlockFrames}, format.sampleRate * kMaximumSeconds));
  for (std::uint64_t frames = 0; static_cast<double>(frames) < frameLimit;
       frames += block->frameLength()) {
    file.read(*block);
    if (block->frameLength() == 0) break;
    if (block->frameLength() > kBlockFrames) std::abort();

    auto mixed = dictation::mixToMono(*block, mono);
    if (!mixed || mixed->frameLength() != block->frameLength()) std::abort();
    auto converted = dictation::convert(mixed, *converter, kModelFormat);
    if (converted && converted->frameLength() > converted->frameCapacity()) std::abort();

    samples.clear();
    input.push(*block, samples);
  }
  samples.clear();
  input.flush(samples);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile memory(data, size);
  try {
    auto file = platform::linux_backend::SndfileAudioFile::open(memory.path());
    readAll(*file);
  } catch (const platform::PlatformError& error) {
    // Refusals and read failures are reported with a sentence, never an empty one.
    if (error.localizedDescription().empty()) std::abort();
  }
  return 0;
}

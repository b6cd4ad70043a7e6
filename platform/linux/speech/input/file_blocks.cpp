#include "platform/linux/speech/input/file_blocks.h"

#include <cstdint>

namespace platform::linux_backend {

namespace {

// Frames read from a file at a time.
constexpr std::uint32_t kFileBlockFrames = 4096;

}  // namespace

std::shared_ptr<PcmBuffer> makeFileBlock(const AudioFile& file) {
  return PcmBuffer::make(file.processingFormat(), kFileBlockFrames);
}

bool readFileBlock(AudioFile& file, PcmBuffer& block) {
  file.read(block);
  return block.frameLength() > 0;
}

}  // namespace platform::linux_backend

#pragma once

#include <memory>

#include "platform/audio.h"

namespace platform::linux_backend {

// A buffer for reading a file block by block, in the file's own format; nothing when none
// can be made for it.
std::shared_ptr<PcmBuffer> makeFileBlock(const AudioFile& file);

// Reads the file's next block into `block`; false at the end of the file.
bool readFileBlock(AudioFile& file, PcmBuffer& block);

}  // namespace platform::linux_backend

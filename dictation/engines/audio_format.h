#pragma once

#include <memory>

#include "platform/audio.h"

namespace dictation {

// The engines' working format: 32-bit float, one channel, not interleaved, at the rate of
// the given (device) format.
platform::AudioFormat monoFormat(const platform::AudioFormat& format);

// Averages every channel of a captured buffer into a new one-channel buffer in `format`.
// Nothing when the buffer holds no float samples or the new buffer cannot be made.
std::shared_ptr<platform::PcmBuffer> mixToMono(const platform::PcmBuffer& buffer,
                                               const platform::AudioFormat& format);

// Pushes one mono buffer through the caller's converter into a new buffer in `format`.
// Nothing when the output cannot be made or the converter reports an error.
std::shared_ptr<platform::PcmBuffer> convert(const std::shared_ptr<platform::PcmBuffer>& buffer,
                                             platform::AudioConverter& converter,
                                             const platform::AudioFormat& format);

}  // namespace dictation

/*
 * Allocates zeroed samples as one vector and points a table of channel pointers into it. Formats
 * other than 32-bit float and 16-bit integer get no storage.
 */
#include <algorithm>
#include <limits>
#include <new>

#include "platform/audio_types.h"

namespace platform {

namespace {
// Far beyond any real buffer; refusing it keeps a corrupt frame count from exhausting memory.
constexpr std::uint64_t kMaximumSamples = std::uint64_t{1} << 30;
}  // namespace

std::shared_ptr<PcmBuffer> PcmBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
  if (format.channelCount == 0) return nullptr;
  // Widened to 64 bits before multiplying, so two large 32-bit counts can't wrap around and pass
  // the limit.
  if (std::uint64_t{frameCapacity} * format.channelCount > kMaximumSamples) return nullptr;
  try {
    return std::shared_ptr<PcmBuffer>(new PcmBuffer(format, frameCapacity));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PcmBuffer::PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
  const std::size_t channels = format.channelCount;
  const std::size_t arrays = format.interleaved ? 1 : channels;
  // With 2 channels and 480 frames, an interleaved format gets one array of 960 samples, a planar
  // one two arrays of 480.
  const std::size_t perArray =
      format.interleaved ? std::size_t{frameCapacity} * channels : frameCapacity;
  switch (format.commonFormat) {
    case CommonFormat::pcmFloat32:
      // Sized in full before pointers into it are taken; resizing later would leave them dangling.
      floatSamples_.assign(arrays * perArray, 0.0f);
      for (std::size_t a = 0; a < arrays; ++a)
        floatChannels_.push_back(floatSamples_.data() + a * perArray);
      break;
    case CommonFormat::pcmInt16:
      int16Samples_.assign(arrays * perArray, 0);
      for (std::size_t a = 0; a < arrays; ++a)
        int16Channels_.push_back(int16Samples_.data() + a * perArray);
      break;
    default:
      break;
  }
}

void PcmBuffer::setFrameLength(std::uint32_t frames) {
  frameLength_ = std::min(frames, frameCapacity_);
}

}  // namespace platform

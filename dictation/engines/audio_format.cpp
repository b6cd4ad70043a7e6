#include "dictation/engines/audio_format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace dictation {

using platform::AudioFormat;
using platform::PcmBuffer;

AudioFormat monoFormat(const AudioFormat& format) {
  return AudioFormat{platform::CommonFormat::pcmFloat32, format.sampleRate, 1, false};
}

std::shared_ptr<PcmBuffer> mixToMono(const PcmBuffer& buffer, const AudioFormat& format) {
  const float* const* source = buffer.floatChannelData();
  if (source == nullptr) return nullptr;
  const std::uint32_t frames = buffer.frameLength();
  auto mono = PcmBuffer::make(format, frames);
  if (!mono) return nullptr;
  if (mono->floatChannelData() == nullptr) return nullptr;
  float* out = mono->floatChannelData()[0];

  const std::uint32_t channels = buffer.format().channelCount;
  const float scale = 1.0f / static_cast<float>(channels);
  if (buffer.format().interleaved) {
    // One array holds every channel, frame after frame.
    const float* in = source[0];
    for (std::uint32_t i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (std::uint32_t c = 0; c < channels; ++c) sum += in[std::size_t{i} * channels + c];
      out[i] = sum * scale;
    }
  } else {
    // Channel by channel rather than frame by frame: each frame still sums 0, then channels
    // 0, 1, ... in order, and is scaled once, so the result is the same, but the loops
    // vectorise. The first pass starts the sums and the last one scales them.
    const float* first = source[0];
    const float* last = source[channels - 1];
    if (channels == 1) {
      for (std::uint32_t i = 0; i < frames; ++i) out[i] = (0.0f + first[i]) * scale;
    } else if (channels == 2) {
      for (std::uint32_t i = 0; i < frames; ++i) out[i] = (0.0f + first[i] + last[i]) * scale;
    } else {
      for (std::uint32_t i = 0; i < frames; ++i) out[i] = 0.0f + first[i];
      for (std::uint32_t c = 1; c + 1 < channels; ++c) {
        const float* in = source[c];
        for (std::uint32_t i = 0; i < frames; ++i) out[i] += in[i];
      }
      for (std::uint32_t i = 0; i < frames; ++i) out[i] = (out[i] + last[i]) * scale;
    }
  }
  mono->setFrameLength(frames);
  return mono;
}

namespace {

// ceil(frames × ratio) + 1, or nothing when that is not a usable 32-bit frame count.
std::optional<std::uint32_t> outputCapacity(std::uint32_t frames, double ratio) {
  const double capacity = std::ceil(static_cast<double>(frames) * ratio) + 1.0;
  if (!std::isfinite(capacity) || capacity < 1.0 ||
      capacity > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return static_cast<std::uint32_t>(capacity);
}

}  // namespace

std::shared_ptr<PcmBuffer> convert(const std::shared_ptr<PcmBuffer>& buffer,
                                   platform::AudioConverter& converter, const AudioFormat& format) {
  const double ratio = format.sampleRate / buffer->format().sampleRate;
  const auto capacity = outputCapacity(buffer->frameLength(), ratio);
  if (!capacity) return nullptr;
  auto output = PcmBuffer::make(format, *capacity);
  if (!output) return nullptr;

  bool supplied = false;
  std::optional<platform::PlatformError> error;
  // Never reports the end of the stream: the converter stays ready for the next buffer.
  converter.convertToBuffer(
      *output, error,
      [&supplied, source = buffer](std::uint32_t, platform::ConverterInputStatus& status) {
        if (supplied) {
          status = platform::ConverterInputStatus::noDataNow;
          return std::shared_ptr<PcmBuffer>();
        }
        supplied = true;
        status = platform::ConverterInputStatus::haveData;
        return source;
      });
  if (error) return nullptr;
  return output;
}

}  // namespace dictation

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

enum class CommonFormat : int {
  otherFormat = 0,
  pcmFloat32 = 1,
  pcmFloat64 = 2,
  pcmInt16 = 3,
  pcmInt32 = 4,
};

struct AudioFormat {
  CommonFormat commonFormat = CommonFormat::otherFormat;
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
  bool interleaved = false;
  bool operator==(const AudioFormat&) const = default;
};

// A block of PCM audio with a capacity fixed at creation and a settable valid length.
// 32-bit float buffers expose their samples per channel (one array for an interleaved
// format); other sample formats expose no float data.
class PcmBuffer {
 public:
  // Nothing when the format has no channels or the samples cannot be allocated.
  static std::shared_ptr<PcmBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frameCapacity() const { return frameCapacity_; }
  std::uint32_t frameLength() const { return frameLength_; }
  // Clamped to the capacity.
  void setFrameLength(std::uint32_t frames);

  float* const* floatChannelData() {
    return floatChannels_.empty() ? nullptr : floatChannels_.data();
  }
  const float* const* floatChannelData() const {
    return floatChannels_.empty() ? nullptr : floatChannels_.data();
  }
  std::int16_t* const* int16ChannelData() {
    return int16Channels_.empty() ? nullptr : int16Channels_.data();
  }

 private:
  PcmBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

  AudioFormat format_;
  std::uint32_t frameCapacity_;
  std::uint32_t frameLength_ = 0;
  std::vector<float> floatSamples_;
  std::vector<float*> floatChannels_;
  std::vector<std::int16_t> int16Samples_;
  std::vector<std::int16_t*> int16Channels_;
};

}  // namespace platform

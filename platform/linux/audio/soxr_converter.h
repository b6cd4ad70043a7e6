#pragma once

#include <soxr.h>

#include <memory>
#include <vector>

#include "platform/audio.h"

namespace platform::linux_backend {

// A streaming sample-rate converter over libsoxr (high quality, 32-bit float in and out).
// Each buffer the input block hands over is pushed through one soxr stream that lives as
// long as the converter, so the filter state carries over from one call to the next.
class SoxrConverter : public AudioConverter {
 public:
  // Nothing unless both formats are 32-bit float, not interleaved, with the same channel
  // count and positive finite rates.
  static std::shared_ptr<SoxrConverter> make(const AudioFormat& from, const AudioFormat& to);
  ~SoxrConverter() override;
  SoxrConverter(const SoxrConverter&) = delete;
  SoxrConverter& operator=(const SoxrConverter&) = delete;

  void setPrimeMethod(ConverterPrimeMethod method) override;
  ConverterOutputStatus convertToBuffer(PcmBuffer& output, std::optional<PlatformError>& error,
                                        const ConverterInputBlock& input) override;

 private:
  SoxrConverter(const AudioFormat& from, const AudioFormat& to, soxr_t soxr);

  // Feeds `frames` frames starting at `frame` of `channels` into soxr, writing into the
  // output from `produced` on. Whatever does not fit is kept in pending_ for the next call.
  void push(const float* const* channels, std::size_t frame, std::size_t frames, PcmBuffer& output,
            std::size_t& produced);
  // Drains what soxr still holds once the input has ended.
  void flush(PcmBuffer& output, std::size_t& produced);
  // One soxr_process call; returns the frames taken from the input.
  std::size_t process(const float* const* channels, std::size_t frame, std::size_t frames,
                      PcmBuffer& output, std::size_t& produced);

  AudioFormat from_;
  AudioFormat to_;
  soxr_t soxr_;
  // Input that was handed over but did not fit into an earlier output buffer.
  std::vector<std::vector<float>> pending_;
  // Per-channel pointers for soxr's split layout, kept to avoid allocating on every call.
  std::vector<const float*> inputPointers_;
  std::vector<float*> outputPointers_;
};

}  // namespace platform::linux_backend

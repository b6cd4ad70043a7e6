#include "platform/linux/speech/input/speech_input.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

#include "platform/error.h"

namespace platform::linux_backend {

namespace {

constexpr double kDecoderRate = SpeechInput::kSampleRate;

// Output is made in chunks of this many samples: a file with a very low sample rate grows
// many times over in resampling, and one buffer for all of it could be huge.
constexpr std::size_t kResampleChunk = 16384;

// Appended in chunks: the vector grows geometrically on its own, whereas reserving the exact
// size for every chunk would copy everything already there each time.
void appendAsInt16(const float* samples, std::size_t count, std::vector<std::int16_t>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const float scaled = std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f);
    out.push_back(static_cast<std::int16_t>(std::lrint(scaled)));
  }
}

}  // namespace

SpeechInput::SpeechInput() = default;

SpeechInput::~SpeechInput() {
  soxr_delete(resampler_);
}

void SpeechInput::push(const PcmBuffer& buffer, std::vector<std::int16_t>& out) {
  const AudioFormat& format = buffer.format();
  const float* const* channels = buffer.floatChannelData();
  const std::size_t frames = buffer.frameLength();
  if (!channels || !(format.sampleRate > 0) || format.channelCount == 0 || frames == 0) return;

  mono_.assign(frames, 0.0f);
  const std::size_t count = format.channelCount;
  for (std::size_t c = 0; c < count; ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      mono_[i] += format.interleaved ? channels[0][i * count + c] : channels[c][i];
    }
  }
  if (count > 1) {
    for (float& sample : mono_) sample /= static_cast<float>(count);
  }

  if (format.sampleRate != inputRate_) {
    flush(out);
    inputRate_ = format.sampleRate;
    if (inputRate_ != kDecoderRate) {
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_ = soxr_create(inputRate_, kDecoderRate, 1, &error, &io, &quality, nullptr);
      if (error) {
        resampler_ = nullptr;
        inputRate_ = 0;
        throw PlatformError("The audio can't be converted for speech recognition.");
      }
    }
  }
  resample(mono_.data(), mono_.size(), out);
}

void SpeechInput::flush(std::vector<std::int16_t>& out) {
  if (!resampler_) return;
  resample(nullptr, 0, out);  // no input tells soxr to drain
  soxr_delete(resampler_);
  resampler_ = nullptr;
  inputRate_ = 0;
}

void SpeechInput::resample(const float* samples, std::size_t count,
                           std::vector<std::int16_t>& out) {
  if (!resampler_) {
    appendAsInt16(samples, count, out);
    return;
  }
  resampled_.resize(kResampleChunk);
  // soxr takes as much input as fits into the room left for output; draining at the end
  // may also need several calls.
  std::size_t consumed = 0;
  for (;;) {
    std::size_t used = 0;
    std::size_t produced = 0;
    soxr_process(resampler_, samples ? samples + consumed : nullptr, count - consumed, &used,
                 resampled_.data(), resampled_.size(), &produced);
    consumed += used;
    appendAsInt16(resampled_.data(), produced, out);
    // A resampler that has failed takes and gives nothing: stop rather than spin.
    if (used == 0 && produced == 0) break;
    if (produced < resampled_.size() && consumed >= count) break;
  }
}

}  // namespace platform::linux_backend

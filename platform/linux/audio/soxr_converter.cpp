/*
 * Resamples audio by pulling input from a block and pushing it through one soxr stream.
 * convertToBuffer() first replays input held back by the previous call, then keeps asking the
 * block for more until it reports a dry or ended input or an error occurs. Frames go through
 * push() to process(), and `produced` counts what the output holds so far, so each step writes
 * right behind the one before.
 */
#include "platform/linux/audio/soxr_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace platform::linux_backend {

namespace {

// The rate checks keep the ratio in convertToBuffer() finite and above zero, and at least one
// channel is needed because that method looks at pending_[0].
bool convertible(const AudioFormat& format) {
  return format.commonFormat == CommonFormat::pcmFloat32 && !format.interleaved &&
         format.channelCount > 0 && std::isfinite(format.sampleRate) && format.sampleRate > 0;
}

PlatformError conversionError(const char* reason) {
  return PlatformError(std::string("The audio couldn't be converted to the speech model's "
                                   "sample rate (") +
                       reason + ").");
}

}  // namespace

std::shared_ptr<SoxrConverter> SoxrConverter::make(const AudioFormat& from, const AudioFormat& to) {
  if (!convertible(from) || !convertible(to) || from.channelCount != to.channelCount)
    return nullptr;
  // The _S types are soxr's split layout, one array per channel, which matches the non-interleaved
  // buffers that convertible() demands.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: conversion runs on the capture thread and must not fan out.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  soxr_t soxr = soxr_create(from.sampleRate, to.sampleRate, from.channelCount, &failure, &io,
                            &quality, &runtime);
  if (failure != nullptr || soxr == nullptr) {
    soxr_delete(soxr);
    return nullptr;
  }
  return std::shared_ptr<SoxrConverter>(new SoxrConverter(from, to, soxr));
}

SoxrConverter::SoxrConverter(const AudioFormat& from, const AudioFormat& to, soxr_t soxr)
    : from_(from),
      to_(to),
      soxr_(soxr),
      pending_(from.channelCount),
      inputPointers_(from.channelCount),
      outputPointers_(from.channelCount) {}

SoxrConverter::~SoxrConverter() {
  soxr_delete(soxr_);
}

void SoxrConverter::setPrimeMethod(ConverterPrimeMethod) {
  // soxr has no priming choice: it always trims its own filter delay from the start of the
  // output (the first outputs are short), which every method accepts.
}

ConverterOutputStatus SoxrConverter::convertToBuffer(PcmBuffer& output,
                                                     std::optional<PlatformError>& error,
                                                     const ConverterInputBlock& input) {
  error.reset();
  // The length is zeroed before any check, so a call that fails early leaves no old samples
  // counted as output.
  output.setFrameLength(0);
  if (output.format() != to_ || output.floatChannelData() == nullptr) {
    error = conversionError("the output buffer has the wrong format");
    return ConverterOutputStatus::error;
  }
  std::size_t produced = 0;

  // Every channel holds back the same number of frames, so the first one answers for all. Held
  // input goes in before anything new, which keeps the samples in order.
  if (!pending_[0].empty()) {
    // Take the held-back input out first: push() may need to hold some back again.
    auto held = std::move(pending_);
    // The move leaves pending_ without its per-channel vectors, and push() indexes them, so they
    // are put back empty.
    pending_.assign(from_.channelCount, {});
    std::vector<const float*> channels(held.size());
    for (std::size_t c = 0; c < held.size(); ++c) channels[c] = held[c].data();
    push(channels.data(), 0, held[0].size(), output, produced);
  }

  for (;;) {
    // process() ignores soxr_process's own result, so this is where a failure shows up. Frames
    // produced before it are still counted in the output.
    if (auto failure = soxr_error(soxr_)) {
      error = conversionError(failure);
      output.setFrameLength(static_cast<std::uint32_t>(produced));
      return ConverterOutputStatus::error;
    }
    // Turns the free output room into input frames, rounded up. From 32000 Hz to 16000 Hz the
    // ratio is 0.5, so room for 1600 frames asks for 3200. The cap keeps the cast to 32 bits in
    // range when the ratio is very small.
    const double ratio = to_.sampleRate / from_.sampleRate;
    const auto room = output.frameCapacity() - produced;
    const auto wanted = static_cast<std::uint32_t>(
        std::min(std::ceil(static_cast<double>(room) / ratio),
                 static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
    ConverterInputStatus status = ConverterInputStatus::noDataNow;
    auto buffer = input(wanted, status);
    // Running dry doesn't end the stream: soxr keeps its filter state and the next call carries on
    // from there. Only endOfStream drains it.
    if (status == ConverterInputStatus::noDataNow) {
      output.setFrameLength(static_cast<std::uint32_t>(produced));
      return ConverterOutputStatus::inputRanDry;
    }
    if (status == ConverterInputStatus::endOfStream) {
      flush(output, produced);
      output.setFrameLength(static_cast<std::uint32_t>(produced));
      return ConverterOutputStatus::endOfStream;
    }
    if (!buffer || buffer->format() != from_ || buffer->floatChannelData() == nullptr) {
      error = conversionError("the input is not in the format the converter was made for");
      output.setFrameLength(static_cast<std::uint32_t>(produced));
      return ConverterOutputStatus::error;
    }
    push(buffer->floatChannelData(), 0, buffer->frameLength(), output, produced);
    // A failure of that push is reported at the top of the loop, before asking for more.
  }
}

// Repeats process() until the input is used up, the output is full, or soxr takes nothing although
// there is room. If 2000 of 3200 frames are taken when the output fills, the last 1200 of each
// channel are copied to pending_, so the caller's buffer needn't outlive the call.
void SoxrConverter::push(const float* const* channels, std::size_t frame, std::size_t frames,
                         PcmBuffer& output, std::size_t& produced) {
  while (frames > 0 && produced < output.frameCapacity()) {
    const std::size_t taken = process(channels, frame, frames, output, produced);
    if (taken == 0 && produced < output.frameCapacity()) break;
    frame += taken;
    frames -= taken;
  }
  if (frames == 0) return;
  for (std::size_t c = 0; c < pending_.size(); ++c)
    pending_[c].insert(pending_[c].end(), channels[c] + frame, channels[c] + frame + frames);
}

void SoxrConverter::flush(PcmBuffer& output, std::size_t& produced) {
  while (produced < output.frameCapacity()) {
    const std::size_t before = produced;
    // A null input tells soxr that no more will come. Each call then yields some of the remaining
    // tail, and one that yields nothing means it is empty.
    process(nullptr, 0, 0, output, produced);
    if (produced == before) break;
  }
}

std::size_t SoxrConverter::process(const float* const* channels, std::size_t frame,
                                   std::size_t frames, PcmBuffer& output, std::size_t& produced) {
  float* const* out = output.floatChannelData();
  for (std::size_t c = 0; c < outputPointers_.size(); ++c) {
    // The output pointers start after the frames already written, and the room passed to soxr
    // shrinks by the same amount, so a call can't write past the buffer's capacity.
    outputPointers_[c] = out[c] + produced;
    if (channels != nullptr) inputPointers_[c] = channels[c] + frame;
  }
  std::size_t taken = 0;
  std::size_t made = 0;
  soxr_process(soxr_, channels != nullptr ? inputPointers_.data() : nullptr, frames, &taken,
               outputPointers_.data(), output.frameCapacity() - produced, &made);
  produced += made;
  return taken;
}

}  // namespace platform::linux_backend

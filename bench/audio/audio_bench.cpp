// The audio helpers on the capture path, against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "dictation/engines/audio_format.h"
#include "platform/linux/audio/soxr_converter.h"

namespace {

using platform::AudioFormat;
using platform::CommonFormat;
using platform::PcmBuffer;

// Times mixing to mono and sample rate conversion on synthetic float tones, with a bare buffer
// copy as the yardstick. Each benchmark builds its input once, ahead of the timed loop, so the
// loop covers the helper call and the release of its result. Mixing and copying take the channel
// count as their argument and count input bytes alike, so their rows compare directly; conversion
// takes the source rate instead.
constexpr std::uint32_t kTapFrames = 4096;

AudioFormat floatFormat(double rate, std::uint32_t channels) {
  return AudioFormat{CommonFormat::pcmFloat32, rate, channels, false};
}

std::shared_ptr<PcmBuffer> tone(double rate, std::uint32_t channels) {
  auto buffer = PcmBuffer::make(floatFormat(rate, channels), kTapFrames);
  // Each channel runs one sample ahead of the one before it, so the channels do not hold identical
  // data.
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < kTapFrames; ++i)
      buffer->floatChannelData()[c][i] =
          static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (i + c) / rate));
  buffer->setFrameLength(kTapFrames);
  return buffer;
}

void countInputBytes(benchmark::State& state, std::uint32_t channels) {
  // Counts what is read, not what is produced: with 2 channels, 4096 * 2 * 4 = 32768 bytes per
  // iteration, even though the mono result is half that.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTapFrames * channels *
                          static_cast<std::int64_t>(sizeof(float)));
}

void BM_MixToMono(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto input = tone(48000, channels);
  const AudioFormat mono = dictation::monoFormat(input->format());
  for (auto _ : state) benchmark::DoNotOptimize(dictation::mixToMono(*input, mono));
  countInputBytes(state, channels);
}
BENCHMARK(BM_MixToMono)->Arg(1)->Arg(2)->Arg(4);

// What any handling of a buffer costs at least: a new buffer of the input's size, filled.
void BM_CopyBaseline(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  const auto input = tone(48000, channels);
  for (auto _ : state) {
    auto copy = PcmBuffer::make(input->format(), input->frameLength());
    for (std::uint32_t c = 0; c < channels; ++c)
      std::memcpy(copy->floatChannelData()[c], input->floatChannelData()[c],
                  std::size_t{input->frameLength()} * sizeof(float));
    copy->setFrameLength(input->frameLength());
    benchmark::DoNotOptimize(copy);
  }
  countInputBytes(state, channels);
}
BENCHMARK(BM_CopyBaseline)->Arg(1)->Arg(2)->Arg(4);

// One converter for the whole run, as in a capture; `realtime` is seconds of audio converted
// per second.
void BM_Convert(benchmark::State& state) {
  const auto rate = static_cast<double>(state.range(0));
  const auto input = tone(rate, 1);
  const AudioFormat target = floatFormat(16000, 1);
  auto converter = platform::linux_backend::SoxrConverter::make(input->format(), target);
  for (auto _ : state) benchmark::DoNotOptimize(dictation::convert(input, *converter, target));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTapFrames);
  // One iteration converts 4096 / 48000, about 0.085 seconds of audio at 48 kHz; kIsRate divides
  // the total by the elapsed time.
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kTapFrames / rate, benchmark::Counter::kIsRate);
}
// To reach 16000, the rates need a whole ratio (3 to 1), a fractional one (441 to 160) and
// upsampling (1 to 2).
BENCHMARK(BM_Convert)->Arg(48000)->Arg(44100)->Arg(8000);

}  // namespace

BENCHMARK_MAIN();

#include "platform/linux/speech/input/speech_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using platform::AudioFormat;
using platform::CommonFormat;
using platform::PcmBuffer;
using platform::linux_backend::SpeechInput;

// The phase starts at zero in each buffer, so consecutive buffers join smoothly only if each holds
// whole cycles: 440 Hz over 0.1 s is exactly 44.
std::shared_ptr<PcmBuffer> sine(double rate, std::uint32_t channels, bool interleaved,
                                std::uint32_t frames, double hertz) {
  auto buffer = PcmBuffer::make({CommonFormat::pcmFloat32, rate, channels, interleaved}, frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * i / rate));
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Interleaved samples share one plane and are indexed by frame and channel; otherwise each
      // channel has a plane of its own.
      if (interleaved) {
        buffer->floatChannelData()[0][i * channels + c] = value;
      } else {
        buffer->floatChannelData()[c][i] = value;
      }
    }
  }
  buffer->setFrameLength(frames);
  return buffer;
}

// Covers `from` up to but not including `to`, as a fraction of full scale; the range must not be
// empty, since its length is the divisor.
double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from)) / 32768.0;
}

TEST(SpeechInput, AnyRateAndLayoutBecomesSixteenKilohertzMonoOfTheSameDurationAndLevel) {
  struct Case {
    double rate;
    std::uint32_t channels;
    bool interleaved;
  };
  for (const Case& c : std::vector<Case>{{16000, 1, false},
                                         {8000, 1, false},
                                         {44100, 2, false},
                                         {48000, 2, true},
                                         {22050, 6, false}}) {
    SpeechInput input;
    std::vector<std::int16_t> out;
    // One second in ten buffers, as capture delivers it.
    const auto frames = static_cast<std::uint32_t>(c.rate / 10);
    for (int i = 0; i < 10; ++i)
      input.push(*sine(c.rate, c.channels, c.interleaved, frames, 440), out);
    input.flush(out);
    // The tolerance of 16 samples is 1 ms, room for rounding in the resampler.
    EXPECT_NEAR(double(out.size()), 16000.0, 16.0) << c.rate << " Hz, " << c.channels;
    // A 0.5 sine has an RMS of 0.354; the resampler keeps the level away from the edges.
    EXPECT_NEAR(rms(out, 1000, 15000), 0.5 / std::sqrt(2.0), 0.01) << c.rate;
  }
}

TEST(SpeechInput, ChannelsAreAveraged) {
  auto buffer = PcmBuffer::make({CommonFormat::pcmFloat32, 16000, 2, false}, 100);
  for (int i = 0; i < 100; ++i) {
    buffer->floatChannelData()[0][i] = 0.5f;
    buffer->floatChannelData()[1][i] = -0.25f;
  }
  buffer->setFrameLength(100);
  SpeechInput input;
  std::vector<std::int16_t> out;
  input.push(*buffer, out);
  ASSERT_EQ(out.size(), 100u);
  // (0.5 - 0.25) / 2 = 0.125, and 0.125 * 32768 = 4096. The input is already at 16 kHz, so all 100
  // samples are there without a flush.
  for (auto sample : out) EXPECT_EQ(sample, 4096);  // 0.125 of full scale
}

TEST(SpeechInput, ARateChangeDrainsTheOldResamplerFirst) {
  SpeechInput input;
  std::vector<std::int16_t> out;
  input.push(*sine(44100, 1, false, 44100, 300), out);
  // The new rate arrives with no flush in between, so the tail of the first second has to come out
  // during this push. Each second gives about 16000 samples.
  input.push(*sine(8000, 1, false, 8000, 300), out);
  input.flush(out);
  EXPECT_NEAR(double(out.size()), 32000.0, 32.0);
}

TEST(SpeechInput, BuffersWithoutFloatSamplesOrRateAreSkipped) {
  SpeechInput input;
  std::vector<std::int16_t> out;
  auto integers = PcmBuffer::make({CommonFormat::pcmInt16, 16000, 1, false}, 10);
  // Both buffers claim ten frames, so they are skipped for their format and not for being empty.
  integers->setFrameLength(10);
  input.push(*integers, out);
  auto zeroRate = PcmBuffer::make({CommonFormat::pcmFloat32, 0, 1, false}, 10);
  zeroRate->setFrameLength(10);
  input.push(*zeroRate, out);
  input.flush(out);
  EXPECT_TRUE(out.empty());
}

}  // namespace

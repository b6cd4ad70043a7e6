/*
 * Feeds generated sine tones through the soxr sample-rate converter and measures the result:
 * frequency, level, exact samples and channel separation. The rate tests go through
 * convertInPieces, which cuts a vector into PcmBuffers, sends them in order through one converter
 * and joins the outputs. Two tests call convertToBuffer directly, to control the output size and
 * the format of the input. The last suite checks that make answers null for format pairs it
 * refuses.
 */
#include "platform/linux/audio/soxr_converter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dictation/engines/audio_format.h"
#include "signal_analysis.h"

namespace {

using platform::AudioFormat;
using platform::CommonFormat;
using platform::PcmBuffer;
using platform::linux_backend::SoxrConverter;

// The false is the interleaved flag: each channel gets its own array, which
// floatChannelData()[channel] relies on here.
AudioFormat floatFormat(double rate, std::uint32_t channels) {
  return AudioFormat{CommonFormat::pcmFloat32, rate, channels, false};
}

// The caller must keep from + frames within samples, because copy_n checks nothing.
std::shared_ptr<PcmBuffer> monoBuffer(double rate, const std::vector<float>& samples,
                                      std::size_t from, std::size_t frames) {
  auto buffer = PcmBuffer::make(floatFormat(rate, 1), static_cast<std::uint32_t>(frames));
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from), frames,
              buffer->floatChannelData()[0]);
  buffer->setFrameLength(static_cast<std::uint32_t>(frames));
  return buffer;
}

// Takes frameLength() samples, not the capacity, so a partly filled output buffer adds just what
// it holds.
void append(std::vector<float>& to, const PcmBuffer& buffer, std::uint32_t channel = 0) {
  const float* samples = buffer.floatChannelData()[channel];
  to.insert(to.end(), samples, samples + buffer.frameLength());
}

// Pushes `samples` through one converter in buffers of `piece` frames, as a tap does.
std::vector<float> convertInPieces(const std::vector<float>& samples, double from, double to,
                                   std::size_t piece) {
  auto converter = SoxrConverter::make(floatFormat(from, 1), floatFormat(to, 1));
  // Whole and piecewise runs share this setting, so their outputs can be compared sample by
  // sample.
  converter->setPrimeMethod(platform::ConverterPrimeMethod::none);
  std::vector<float> out;
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    // The last piece is usually shorter: 48000 samples in pieces of 4096 give 11 full buffers and
    // one of 2944. Without the min, monoBuffer would read past the end.
    const std::size_t frames = std::min(piece, samples.size() - at);
    const auto converted =
        dictation::convert(monoBuffer(from, samples, at, frames), *converter, floatFormat(to, 1));
    // ASSERT_NE works only in functions returning void, so a null is recorded here and the check
    // below keeps it from being dereferenced.
    EXPECT_NE(converted, nullptr);
    if (converted) append(out, *converted);
  }
  // Nothing flushes the converter after the last piece, so samples still inside the filter are
  // missing from the result.
  return out;
}

struct RateCase {
  double from;
  double to;
};

class SoxrRates : public testing::TestWithParam<RateCase> {};

TEST_P(SoxrRates, ASineKeepsItsFrequencyAndLevel) {
  const auto [from, to] = GetParam();
  const auto input = audio_test::sine(440, 0.5, from, static_cast<std::size_t>(from * 2));
  const auto output = convertInPieces(input, from, to, 4096);
  // Allow for the filter's delay: a little is still inside the converter.
  ASSERT_GT(output.size(), static_cast<std::size_t>(to * 1.9));
  // Two seconds in may give at most two seconds out: for 16 kHz, more than 30400 and no more than
  // 32000 samples.
  ASSERT_LE(output.size(), static_cast<std::size_t>(to * 2));
  // Skips the first 0.1 s, 1600 samples at 16 kHz, so that the filter's onset does not distort the
  // measurements.
  const std::size_t settled = static_cast<std::size_t>(to * 0.1);
  EXPECT_NEAR(audio_test::frequency(output, settled, output.size(), to), 440.0, 0.5);
  // A sine's RMS is its amplitude divided by the square root of two, so 0.5 should measure about
  // 0.354.
  EXPECT_NEAR(audio_test::rms(output, settled, output.size()), 0.5 / std::sqrt(2.0), 0.005);
}

// The comparison is exact, with no tolerance: the filter state carried from one call to the next
// must make buffer boundaries invisible.
TEST_P(SoxrRates, ConvertingInPiecesGivesTheSamplesOfConvertingAtOnce) {
  const auto [from, to] = GetParam();
  const auto input = audio_test::sine(1000, 0.8, from, static_cast<std::size_t>(from));
  const auto whole = convertInPieces(input, from, to, input.size());
  const auto pieces = convertInPieces(input, from, to, 4096);
  const auto odd = convertInPieces(input, from, to, 1000);
  // The runs may end with different amounts still held back, so only the stretch that all three
  // produced is compared.
  const std::size_t common = std::min({whole.size(), pieces.size(), odd.size()});
  // Upsampling from 8 kHz holds back the most: about 0.1 s.
  ASSERT_GT(common, static_cast<std::size_t>(to * 0.85));
  for (std::size_t i = 0; i < common; ++i) {
    // ASSERT stops at the first difference; a shift by one sample would otherwise report thousands
    // of failures.
    ASSERT_EQ(pieces[i], whole[i]) << "sample " << i;
    ASSERT_EQ(odd[i], whole[i]) << "sample " << i;
  }
}

// The rates cover a whole-number ratio (3:1), an awkward one (441:160), upsampling, and equal
// rates, where the converter must still work.
INSTANTIATE_TEST_SUITE_P(Rates, SoxrRates,
                         testing::Values(RateCase{48000, 16000}, RateCase{44100, 16000},
                                         RateCase{8000, 16000}, RateCase{16000, 16000}),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores, so the
                           // rates are cut to integers, as in 48000to16000.
                           return std::to_string(static_cast<int>(param.param.from)) + "to" +
                                  std::to_string(static_cast<int>(param.param.to));
                         });

// An output buffer too small for what a buffer yields loses nothing: the rest comes out of
// later calls, in order.
TEST(SoxrConverter, InputThatDoesNotFitIsKeptForTheNextCall) {
  const auto input = audio_test::sine(440, 0.5, 48000, 48000);
  const auto expected = convertInPieces(input, 48000, 16000, input.size());

  auto converter = SoxrConverter::make(floatFormat(48000, 1), floatFormat(16000, 1));
  auto buffer = monoBuffer(48000, input, 0, input.size());
  std::vector<float> out;
  // The block hands over the whole second once and then reports noDataNow, so later calls can only
  // drain what the converter kept.
  bool handed = false;
  const platform::ConverterInputBlock once = [&](std::uint32_t,
                                                 platform::ConverterInputStatus& status) {
    status = handed ? platform::ConverterInputStatus::noDataNow
                    : platform::ConverterInputStatus::haveData;
    if (handed) return std::shared_ptr<PcmBuffer>();
    handed = true;
    return buffer;
  };
  auto small = PcmBuffer::make(floatFormat(16000, 1), 1000);
  // One second at 16 kHz needs about 16 calls of 1000 frames; the limit of 40 ends the loop if the
  // converter stops yielding.
  for (int call = 0; call < 40 && out.size() < expected.size(); ++call) {
    std::optional<platform::PlatformError> error;
    converter->convertToBuffer(*small, error, once);
    ASSERT_FALSE(error);
    append(out, *small);
  }
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(out, expected);
}

TEST(SoxrConverter, ChannelsStaySeparate) {
  const std::uint32_t frames = 48000;
  auto converter = SoxrConverter::make(floatFormat(48000, 2), floatFormat(16000, 2));
  ASSERT_NE(converter, nullptr);
  auto stereo = PcmBuffer::make(floatFormat(48000, 2), frames);
  const auto tone = audio_test::sine(440, 0.5, 48000, frames);
  // Only the left channel gets the tone. The right one is left as make returned it, and the test
  // counts on that being silence.
  std::copy(tone.begin(), tone.end(), stereo->floatChannelData()[0]);
  stereo->setFrameLength(frames);
  const auto output = dictation::convert(stereo, *converter, floatFormat(16000, 2));
  ASSERT_NE(output, nullptr);
  std::vector<float> left, right;
  append(left, *output, 0);
  append(right, *output, 1);
  ASSERT_GT(left.size(), 15000u);
  // Starts 2000 samples in, 0.125 s at 16 kHz, to measure after the onset.
  EXPECT_NEAR(audio_test::rms(left, 2000, left.size()), 0.5 / std::sqrt(2.0), 0.005);
  // Exactly zero, since even a trace of the left channel would raise it.
  EXPECT_EQ(audio_test::rms(right, 0, right.size()), 0.0);
}

// The converter expects 48 kHz but the block supplies 44.1 kHz. The mismatch must show both in the
// returned status and in the error with a readable description.
TEST(SoxrConverter, ABufferInAnotherFormatIsAnError) {
  auto converter = SoxrConverter::make(floatFormat(48000, 1), floatFormat(16000, 1));
  auto wrong = PcmBuffer::make(floatFormat(44100, 1), 100);
  wrong->setFrameLength(100);
  auto output = PcmBuffer::make(floatFormat(16000, 1), 100);
  std::optional<platform::PlatformError> error;
  const auto status = converter->convertToBuffer(
      *output, error, [&](std::uint32_t, platform::ConverterInputStatus& s) {
        s = platform::ConverterInputStatus::haveData;
        return wrong;
      });
  EXPECT_EQ(status, platform::ConverterOutputStatus::error);
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->localizedDescription().empty());
}

struct UnconvertibleCase {
  const char* name;
  AudioFormat from;
  AudioFormat to;
};

class SoxrRefuses : public testing::TestWithParam<UnconvertibleCase> {};

TEST_P(SoxrRefuses, FormatsItCannotConvert) {
  EXPECT_EQ(SoxrConverter::make(GetParam().from, GetParam().to), nullptr);
}

// Each row spoils one property of an otherwise usable pair. NaN has its own row because it
// compares false with everything, so a check like rate <= 0 would let it through.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoxrRefuses,
    testing::Values(
        UnconvertibleCase{"Int16", AudioFormat{CommonFormat::pcmInt16, 48000, 1, false},
                          floatFormat(16000, 1)},
        UnconvertibleCase{"ChannelCountsDiffer", floatFormat(48000, 2), floatFormat(16000, 1)},
        UnconvertibleCase{"NoRate", floatFormat(0, 1), floatFormat(16000, 1)},
        UnconvertibleCase{"NotANumber", floatFormat(48000, 1), floatFormat(std::nan(""), 1)},
        UnconvertibleCase{"Interleaved", AudioFormat{CommonFormat::pcmFloat32, 48000, 2, true},
                          AudioFormat{CommonFormat::pcmFloat32, 16000, 2, true}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

/*
 * Tests the choice of the mono format, the mixing of several channels into one and the sample-rate
 * conversion of single buffers. Mixing runs on buffers that makeBuffer fills, and the results are
 * compared bit by bit. Conversion runs against ScriptedConverter: a test fills its script, calls
 * dictation::convert and then reads from calls what the converter was given and what the input
 * block answered. Entry n of the script serves call n, so the script has to be in place before the
 * conversion it describes.
 */
#include "dictation/engines/audio_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

using platform::AudioFormat;
using platform::CommonFormat;
using platform::ConverterInputStatus;
using platform::ConverterOutputStatus;
using platform::PcmBuffer;

// Non-interleaved unless asked for, with one sample array per channel; the expected mono and
// converted formats are built this way.
AudioFormat floatFormat(double rate, std::uint32_t channels, bool interleaved = false) {
  return AudioFormat{CommonFormat::pcmFloat32, rate, channels, interleaved};
}

// Fills channel c at frame i with value(c, i).
std::shared_ptr<PcmBuffer> makeBuffer(
    const AudioFormat& format, std::uint32_t frames,
    const std::function<float(std::uint32_t, std::uint32_t)>& value) {
  auto buffer = PcmBuffer::make(format, frames);
  for (std::uint32_t c = 0; c < format.channelCount; ++c)
    for (std::uint32_t i = 0; i < frames; ++i) {
      // Interleaved samples all lie in array 0, frame after frame: in stereo, channel 1 of frame 3
      // is at index 3 * 2 + 1 = 7.
      if (format.interleaved)
        buffer->floatChannelData()[0][i * format.channelCount + c] = value(c, i);
      else
        buffer->floatChannelData()[c][i] = value(c, i);
    }
  // The number of valid frames is separate from the capacity, so it has to be set before the
  // buffer is handed on.
  buffer->setFrameLength(frames);
  return buffer;
}

// Compares the representation, not the value: 0.0f and -0.0f are equal to == but differ here, and
// so do results that are one rounding step apart.
bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(MonoFormat, IsOneChannelOfFloatAtTheDeviceRate) {
  // Sample type, channel count and interleaving all differ from the expected format, so only the
  // rate may be carried over.
  const AudioFormat device{CommonFormat::pcmInt16, 44100, 4, true};
  EXPECT_EQ(dictation::monoFormat(device), floatFormat(44100, 1));
}

TEST(MixToMono, SourceWithoutFloatSamplesGivesNothing) {
  // The 64 valid frames make sure that the refusal comes from the sample type and not from an
  // empty buffer.
  auto source = PcmBuffer::make(AudioFormat{CommonFormat::pcmInt16, 48000, 2, false}, 64);
  source->setFrameLength(64);
  EXPECT_EQ(dictation::mixToMono(*source, floatFormat(48000, 1)), nullptr);
}

struct MixCase {
  const char* name;
  AudioFormat source;
  std::vector<std::vector<float>> frames;  // one row per frame, one value per channel
  // One value per source frame; its size is also the expected frame length.
  std::vector<float> expected;
};

class MixToMonoCases : public testing::TestWithParam<MixCase> {};

TEST_P(MixToMonoCases, AveragesTheChannelsOfEveryFrame) {
  const MixCase& c = GetParam();
  auto source =
      makeBuffer(c.source, static_cast<std::uint32_t>(c.frames.size()),
                 [&](std::uint32_t channel, std::uint32_t i) { return c.frames[i][channel]; });
  const auto mono = dictation::mixToMono(*source, floatFormat(c.source.sampleRate, 1));
  ASSERT_NE(mono, nullptr);
  // Even a source that is already mono has to come back as a new buffer.
  ASSERT_NE(mono.get(), source.get());
  EXPECT_EQ(mono->format(), floatFormat(c.source.sampleRate, 1));
  ASSERT_EQ(mono->frameLength(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i)
    EXPECT_TRUE(sameBits(mono->floatChannelData()[0][i], c.expected[i]))
        << "frame " << i << ": " << mono->floatChannelData()[0][i] << " != " << c.expected[i];
}

// Stereo frame (0.5, -0.25) sums to 0.25 and averages to 0.125. In the mono case -0.0f becomes
// 0.0f, because a sum that starts at 0.0f and adds -0.0f is positive zero, and sameBits tells the
// two apart. A source without frames still yields a buffer, of length zero.
INSTANTIATE_TEST_SUITE_P(
    Sources, MixToMonoCases,
    testing::Values(
        MixCase{"MonoIsCopied",
                floatFormat(16000, 1),
                {{0.25f}, {-1.0f}, {-0.0f}, {0.1f}},
                {0.25f, -1.0f, 0.0f, 0.1f}},
        MixCase{"Stereo", floatFormat(48000, 2), {{0.5f, -0.25f}, {1.0f, 1.0f}}, {0.125f, 1.0f}},
        MixCase{"FourChannels", floatFormat(44100, 4), {{1.0f, 2.0f, 3.0f, 4.0f}}, {2.5f}},
        MixCase{"InterleavedStereo",
                floatFormat(48000, 2, true),
                {{0.5f, -0.25f}, {0.0f, 0.5f}},
                {0.125f, 0.25f}},
        MixCase{"Empty", floatFormat(48000, 2), {}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The sum is taken in channel order and multiplied by a reciprocal computed once; a
// division, or another order, differs in the last bit for some of these samples.
TEST(MixToMono, MatchesOrderedSumTimesReciprocalBitForBit) {
  // The fixed seed gives the same samples on every run, so a failing frame can be looked at again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  // Three channels are needed here: 1/3 has no exact float value, while for two or four channels
  // multiplying by the reciprocal and dividing give the same bits.
  const AudioFormat format = floatFormat(48000, 3);
  auto source =
      makeBuffer(format, 4096, [&](std::uint32_t, std::uint32_t) { return sample(random); });
  const auto mono = dictation::mixToMono(*source, floatFormat(48000, 1));
  ASSERT_NE(mono, nullptr);
  const float scale = 1.0f / 3.0f;
  for (std::uint32_t i = 0; i < 4096; ++i) {
    float sum = 0.0f;
    for (std::uint32_t c = 0; c < 3; ++c) sum += source->floatChannelData()[c][i];
    ASSERT_TRUE(sameBits(mono->floatChannelData()[0][i], sum * scale)) << "frame " << i;
  }
}

// A converter whose every call is scripted; it records what convert() asked of it.
class ScriptedConverter : public platform::AudioConverter {
 public:
  struct Call {
    std::uint32_t outputCapacity = 0;
    std::vector<std::shared_ptr<PcmBuffer>> handedOver;
    std::vector<ConverterInputStatus> statuses;
  };
  // How often each call asks the input block, what it reports and what length it sets.
  struct Script {
    int inputRequests = 1;
    bool fail = false;
    ConverterOutputStatus status = ConverterOutputStatus::haveData;
    std::uint32_t framesOut = 0;
  };

  std::vector<Script> script;
  std::vector<Call> calls;

  void setPrimeMethod(platform::ConverterPrimeMethod) override {}
  ConverterOutputStatus convertToBuffer(PcmBuffer& output,
                                        std::optional<platform::PlatformError>& error,
                                        const platform::ConverterInputBlock& input) override {
    // The record is appended only after this lookup, so calls.size() is the index of the current
    // call. A conversion beyond the end of the script makes at() throw instead of passing
    // unnoticed.
    const Script step = script.at(calls.size());
    Call& call = calls.emplace_back();
    call.outputCapacity = output.frameCapacity();
    for (int r = 0; r < step.inputRequests; ++r) {
      // Starts at a value that no test expects, so an input block that forgets to set the status
      // is noticed.
      ConverterInputStatus status = ConverterInputStatus::endOfStream;
      call.handedOver.push_back(input(512, status));
      call.statuses.push_back(status);
    }
    // The length is set even when the step fails, so a failure can come with frames in the output.
    output.setFrameLength(step.framesOut);
    if (step.fail) error = platform::PlatformError("scripted failure");
    return step.status;
  }
};

std::shared_ptr<PcmBuffer> monoBuffer(double rate, std::uint32_t frames) {
  return makeBuffer(floatFormat(rate, 1), frames,
                    [](auto, std::uint32_t i) { return static_cast<float>(i); });
}

struct CapacityCase {
  double from;
  double to;
  std::uint32_t frames;
  std::uint32_t capacity;
};

class ConvertCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(ConvertCapacity, IsCeilingOfFramesTimesRatioPlusOne) {
  const auto& c = GetParam();
  ScriptedConverter converter;
  // One step with the default values: a single input request, no error and no frames out.
  converter.script = {{}};
  const auto output =
      dictation::convert(monoBuffer(c.from, c.frames), converter, floatFormat(c.to, 1));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(converter.calls.at(0).outputCapacity, c.capacity);
  EXPECT_EQ(output->frameCapacity(), c.capacity);
  EXPECT_EQ(output->format(), floatFormat(c.to, 1));
}

// From 48000 to 16000, 4096 frames give 1365.33, rounded up to 1366, plus one is 1367. The extra
// frame is added even when the ratio is exact: equal rates give 4097.
INSTANTIATE_TEST_SUITE_P(Rates, ConvertCapacity,
                         testing::Values(CapacityCase{48000, 16000, 4096, 1367},
                                         CapacityCase{16000, 16000, 4096, 4097},
                                         CapacityCase{44100, 16000, 4096, 1488},
                                         CapacityCase{8000, 16000, 4096, 8193}),
                         [](const auto& param) {
                           // The rates are cut to whole numbers because a test name may not
                           // contain a decimal point.
                           return std::to_string(static_cast<int>(param.param.from)) + "to" +
                                  std::to_string(static_cast<int>(param.param.to));
                         });

TEST(Convert, HandsTheSourceOverOnceThenAnswersNoDataNowHoweverOftenAsked) {
  ScriptedConverter converter;
  converter.script = {{.inputRequests = 6, .framesOut = 300}};
  const auto source = monoBuffer(48000, 4096);
  const auto output = dictation::convert(source, converter, floatFormat(16000, 1));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->frameLength(), 300u);
  const auto& call = converter.calls.at(0);
  EXPECT_EQ(call.handedOver.at(0), source);
  EXPECT_EQ(call.statuses.at(0), ConverterInputStatus::haveData);
  // Request 0 was the hand-over. The later answers must not be endOfStream, which would tell the
  // converter that its stream is over although further buffers may go through the same converter.
  for (std::size_t r = 1; r < call.handedOver.size(); ++r) {
    EXPECT_EQ(call.handedOver[r], nullptr) << "request " << r;
    EXPECT_EQ(call.statuses[r], ConverterInputStatus::noDataNow) << "request " << r;
  }
}

TEST(Convert, AConverterErrorDropsThatBufferOnly) {
  ScriptedConverter converter;
  // The failing step also sets ten frames, so the result must be dropped because of the error and
  // not because it is empty.
  converter.script = {{.fail = true, .framesOut = 10}, {.framesOut = 1365}};
  EXPECT_EQ(dictation::convert(monoBuffer(48000, 4096), converter, floatFormat(16000, 1)), nullptr);
  const auto source = monoBuffer(48000, 4096);
  const auto next = dictation::convert(source, converter, floatFormat(16000, 1));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->frameLength(), 1365u);
  EXPECT_EQ(converter.calls.at(1).handedOver.at(0), source);
}

// Only a reported error counts: the returned status is not examined, and an empty output is
// still a result.
TEST(Convert, IgnoresTheReturnedStatusAndKeepsAnEmptyOutput) {
  ScriptedConverter converter;
  converter.script = {{.status = ConverterOutputStatus::error, .framesOut = 0}};
  const auto output = dictation::convert(monoBuffer(48000, 4096), converter, floatFormat(16000, 1));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->frameLength(), 0u);
}

TEST(Convert, ASourceWithoutARateIsDropped) {
  // The script stays empty: a zero rate has to be caught before the capacity is worked out and
  // before the converter is called.
  ScriptedConverter converter;
  EXPECT_EQ(dictation::convert(monoBuffer(0, 4096), converter, floatFormat(16000, 1)), nullptr);
  EXPECT_TRUE(converter.calls.empty());
}

}  // namespace

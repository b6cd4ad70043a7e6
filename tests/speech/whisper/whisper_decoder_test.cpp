// The decoder on the real test model, in-process: a file's beam search, whose candidates
// whisper.cpp filters on threads of their own, run by several decoders at once.
#include "platform/linux/speech/whisper/whisper_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_types.h"
#include "platform/error.h"
#include "platform/linux/audio/sndfile_audio_file.h"

namespace {

using platform::AudioFormat;
using platform::PcmBuffer;
using platform::PlatformError;
using platform::linux_backend::DecodePass;
using platform::linux_backend::SndfileAudioFile;
using platform::linux_backend::whisperDecoders;

std::vector<float> sampleAudio() {
  const auto file = SndfileAudioFile::open(LARKSPIRE_SAMPLE);
  const AudioFormat format = file->processingFormat();
  if (format.sampleRate != 16000 || format.channelCount != 1) return {};
  const auto buffer = PcmBuffer::make(format, static_cast<std::uint32_t>(file->length()));
  file->read(*buffer);
  const float* samples = buffer->floatChannelData()[0];
  return {samples, samples + buffer->frameLength()};
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(WhisperDecoder, BeamSearchesRunAtOnceEachHearTheSample) {
  const std::vector<float> samples = sampleAudio();
  ASSERT_FALSE(samples.empty()) << LARKSPIRE_SAMPLE << " is no 16 kHz mono file";
  constexpr int kDecoders = 3;
  std::vector<std::vector<std::string>> texts(kDecoders);
  std::vector<std::thread> threads;
  for (int d = 0; d < kDecoders; ++d) {
    threads.emplace_back([&, d] {
      try {
        auto decoder = whisperDecoders()(LARKSPIRE_TEST_WHISPER_MODEL, "en");
        for (int round = 0; round < 2; ++round) {
          texts[d].push_back(decoder->decode(samples, DecodePass::fileFinal, {}).value_or(""));
        }
      } catch (const PlatformError& error) {
        texts[d].push_back(error.what());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& decoded : texts) {
    for (const auto& text : decoded) {
      for (const char* word : {"call", "tomorrow", "morning", "station", "noon"}) {
        EXPECT_NE(lowered(text).find(word), std::string::npos) << word << " in: " << text;
      }
    }
  }
}

// whisper.cpp's flash attention reads rows of its caches past the audio that the decode
// before left there: the same audio then gave other words after another utterance.
TEST(WhisperDecoder, WordsDoNotDependOnTheUtteranceBefore) {
  const std::vector<float> samples = sampleAudio();
  ASSERT_FALSE(samples.empty()) << LARKSPIRE_SAMPLE << " is no 16 kHz mono file";
  // A longer utterance before takes a larger window, and leaves more behind. The pieces all
  // fit the smallest window, so that one decoder's pieces leave nothing for the next.
  std::vector<float> longer;
  for (int i = 0; i < 3; ++i) longer.insert(longer.end(), samples.begin(), samples.end());
  auto fresh = whisperDecoders()(LARKSPIRE_TEST_WHISPER_MODEL, "en");
  auto used = whisperDecoders()(LARKSPIRE_TEST_WHISPER_MODEL, "en");
  for (const std::size_t seconds : {1, 2, 3, 4}) {
    const std::span<const float> piece(samples.data(), std::min(samples.size(), seconds * 16000));
    ASSERT_TRUE(used->decode(longer, DecodePass::provisional, {}).has_value());
    // The greedy pass: a final pass may fall back to sampling, whose draws go on from the
    // decodes before.
    EXPECT_EQ(used->decode(piece, DecodePass::provisional, {}),
              fresh->decode(piece, DecodePass::provisional, {}))
        << seconds << " s";
  }
}

}  // namespace

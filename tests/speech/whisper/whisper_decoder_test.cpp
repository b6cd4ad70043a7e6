// The decoder on the real test model, in-process: a file's beam search, whose candidates
// whisper.cpp filters on threads of their own, run by several decoders at once.
#include "platform/linux/speech/whisper/whisper_decoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace {

using platform::PlatformError;
using platform::linux_backend::DecodePass;
using platform::linux_backend::whisperDecoders;

std::vector<float> sampleAudio() {
  SF_INFO info{};
  SNDFILE* file = sf_open(LARKSPIRE_SAMPLE, SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  samples.resize(static_cast<std::size_t>(sf_readf_float(file, samples.data(), info.frames)));
  sf_close(file);
  return info.samplerate == 16000 && info.channels == 1 ? samples : std::vector<float>{};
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

}  // namespace

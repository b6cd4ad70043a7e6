// Background talkers' words: the loudness of the decoder's frames, and which doubted words
// are left out for it.
#include "platform/linux/speech/pocketsphinx/background_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace platform::linux_backend {
namespace {

// `seconds` of a steady tone at `dbfs` (its level in dB relative to full scale).
std::vector<std::int16_t> tone(double dbfs, double seconds) {
  const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0) * std::sqrt(2.0);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(double(i) * 0.39)));
  }
  return samples;
}

TEST(FrameLoudness, FindsTheLoudestFrameAndTheLevelHeldInATimeSpanOnTheDecodersFrameGrid) {
  FrameLoudness loudness;
  // A second at -40 dBFS, then half a second at -10, fed in pieces that split frames.
  std::vector<std::int16_t> stream = tone(-40, 1.0);
  const auto loud = tone(-10, 0.5);
  stream.insert(stream.end(), loud.begin(), loud.end());
  for (std::size_t at = 0; at < stream.size(); at += 999) {
    loudness.add(std::span(stream).subspan(at, std::min<std::size_t>(999, stream.size() - at)));
  }
  EXPECT_NEAR(loudness.loudestBetween(0, 1.5).value(), -10, 0.5);
  EXPECT_NEAR(loudness.loudestBetween(0.2, 1.0).value(), -40, 0.5);
  EXPECT_NEAR(loudness.loudestBetween(0.9, 1.1).value(), -10, 0.5);
  EXPECT_FALSE(loudness.loudestBetween(1.5, 2.0)) << "not heard yet";
  EXPECT_FALSE(loudness.loudestBetween(0, 0)) << "a word without times";

  EXPECT_NEAR(loudness.levelHeldBetween(0.2, 1.1).value(), -10, 0.5) << "held for 100 ms";
  EXPECT_NEAR(loudness.levelHeldBetween(0.2, 1.04).value(), -40, 0.5) << "only 40 ms loud";
  EXPECT_NEAR(loudness.levelHeldBetween(1.0, 1.05).value(), -10, 0.5) << "a short span: all";

  loudness.forgetBefore(0.95);
  EXPECT_FALSE(loudness.loudestBetween(0.2, 0.9)) << "forgotten";
  EXPECT_NEAR(loudness.loudestBetween(0.95, 1.0).value(), -40, 0.5) << "times count as before";
  EXPECT_NEAR(loudness.loudestBetween(0, 1.5).value(), -10, 0.5);
}

TEST(BackgroundWords, LeavesOutOnlyWordsThatAreBothDoubtedAndFarBelowTheLoudest) {
  // The talker at -10 dBFS for a second, then a background voice at -30 for a second.
  FrameLoudness loudness;
  loudness.add(tone(-10, 1.0));
  loudness.add(tone(-30, 1.0));
  struct Case {
    TimedWord word;
    bool kept;
  };
  const Case cases[] = {
      {{"talker", 0.2, 0.5, 0.9}, true},
      {{"misheard", 0.5, 0.8, 0.01}, true},     // doubted, at the talker's level
      {{"soft", 1.2, 1.5, 0.9}, true},          // quiet, and the decoder is sure of it
      {{"background", 1.2, 1.5, 0.01}, false},  // doubted and 20 dB down
      {{"edge", 1.0, 1.2, 0.049}, false},
      {{"sure enough", 1.0, 1.2, kDoubtedBelow}, true},
      {{"overlapping", 0.9, 1.3, 0.01}, true},  // one loud frame is enough to keep it
      {{"untimed", 0, 0, 0.01}, true},
  };
  for (const auto& [word, kept] : cases) {
    const auto words = withoutBackgroundWords({word}, loudness, -10);
    EXPECT_EQ(words.size(), kept ? 1u : 0u) << word.text;
  }
  // 10 dB below a talker at -25 the background voice is no longer far enough down.
  EXPECT_EQ(withoutBackgroundWords({cases[3].word}, loudness, -25).size(), 1u);
}

TEST(BackgroundWords, TheTalkersLevelIsTheLevelTheWordsTheDecoderIsSureOfHold) {
  // A knock at -1 dBFS, the talker at -20 with a 40 ms knock inside a word, a doubted voice
  // at -10.
  FrameLoudness loudness;
  loudness.add(tone(-1, 0.5));
  loudness.add(tone(-20, 0.5));
  loudness.add(tone(-1, 0.04));
  loudness.add(tone(-20, 0.46));
  loudness.add(tone(-10, 0.5));
  const std::vector<TimedWord> words = {
      {"sure", 0.6, 1.4, 0.9}, {"doubted", 1.6, 1.9, 0.01}, {"untimed", 0, 0, 0.9}};
  EXPECT_NEAR(talkerLevel(words, loudness), -20, 0.5);
  EXPECT_EQ(talkerLevel({words[1], words[2]}, loudness), SpeechLevels::kSilence);
}

}  // namespace
}  // namespace platform::linux_backend

// The segmenter cuts utterances where voice starts and pauses, keeps a little audio around
// them, and drops what has too little voice to be speech.
#include "platform/linux/speech/whisper/utterance_segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::linux_backend::UtteranceSegmenter;
constexpr std::size_t kFrame = UtteranceSegmenter::kFrameSamples;

// A script of frames: 'v' voiced, '.' not. Each frame's samples carry its index, so a test
// can see which frames an utterance holds.
std::vector<std::vector<float>> run(UtteranceSegmenter& segmenter, const std::string& script,
                                    bool finish = true) {
  std::vector<std::vector<float>> utterances;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::vector<float> frame(kFrame, static_cast<float>(i));
    if (auto utterance = segmenter.add(frame, script[i] == 'v')) utterances.push_back(*utterance);
  }
  if (finish) {
    if (auto utterance = segmenter.finish()) utterances.push_back(*utterance);
  }
  return utterances;
}

float firstFrame(const std::vector<float>& utterance) {
  return utterance.front();
}
float lastFrame(const std::vector<float>& utterance) {
  return utterance.back();
}

UtteranceSegmenter::Settings small() {
  return {.startWindowFrames = 4,
          .startVoicedFrames = 3,
          .endSilentFrames = 5,
          .leadFrames = 2,
          .trailFrames = 1,
          .longestFrames = 30,
          .fewestVoicedFrames = 4};
}

TEST(UtteranceSegmenter, CutsAtPausesAndKeepsALeadAndATrail) {
  UtteranceSegmenter segmenter(small());
  //                                  0         1         2         3
  //                                  0123456789012345678901234567890123456
  const auto utterances = run(segmenter, "......vvvvvv.......vvvvvv..........");
  ASSERT_EQ(utterances.size(), 2u);
  // Voice from frame 6: the lead-in takes frames 4 and 5; the trail keeps frame 12.
  EXPECT_EQ(firstFrame(utterances[0]), 4.0f);
  EXPECT_EQ(lastFrame(utterances[0]), 12.0f);
  EXPECT_EQ(firstFrame(utterances[1]), 17.0f);
  EXPECT_EQ(lastFrame(utterances[1]), 25.0f);
}

TEST(UtteranceSegmenter, APauseShorterThanTheEndKeepsOneUtterance) {
  UtteranceSegmenter segmenter(small());
  const auto utterances = run(segmenter, "vvvvv...vvvvv........");
  ASSERT_EQ(utterances.size(), 1u);
  EXPECT_EQ(firstFrame(utterances[0]), 0.0f);
  EXPECT_EQ(lastFrame(utterances[0]), 13.0f);
}

TEST(UtteranceSegmenter, TooLittleVoiceIsNoUtterance) {
  for (const std::string script : {"vvv.......", "v.v.v.v...........", "...........", ""}) {
    UtteranceSegmenter segmenter(small());
    EXPECT_TRUE(run(segmenter, script).empty()) << script;
  }
}

TEST(UtteranceSegmenter, TheEndOfInputClosesTheUtteranceInProgress) {
  UtteranceSegmenter segmenter(small());
  EXPECT_TRUE(run(segmenter, "..vvvvvvv", false).empty());
  EXPECT_TRUE(segmenter.inUtterance());
  EXPECT_EQ(segmenter.current().size(), 9 * kFrame);
  auto last = segmenter.finish();
  ASSERT_TRUE(last);
  EXPECT_EQ(firstFrame(*last), 0.0f);
  EXPECT_EQ(lastFrame(*last), 8.0f);
  EXPECT_FALSE(segmenter.inUtterance());
}

TEST(UtteranceSegmenter, FromTheTrailOnTheUtteranceEndingHereIsTheOneThePauseEnds) {
  UtteranceSegmenter segmenter(small());
  run(segmenter, "..vvvvvv", false);
  EXPECT_FALSE(segmenter.endingHere());  // no pause yet
  for (const std::size_t pause : {1u, 2u, 3u, 4u}) {
    const std::vector<float> silent(kFrame, 100.0f + static_cast<float>(pause));
    ASSERT_FALSE(segmenter.add(silent, false));
    EXPECT_EQ(segmenter.pauseFrames(), pause);
    const auto ending = segmenter.endingHere();
    ASSERT_TRUE(ending) << pause;
    // Past the trail, more pause is not more utterance.
    EXPECT_EQ(ending->size(), 9 * kFrame) << pause;
  }
  const std::vector<float> silent(kFrame, 0.0f);
  const auto ended = segmenter.add(silent, false);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->size(), 9 * kFrame);
  EXPECT_EQ(lastFrame(*ended), 101.0f);  // the trail's one frame

  // An utterance with too little voice to keep ends as nothing, here too.
  UtteranceSegmenter brief(small());
  run(brief, "vvv..", false);
  EXPECT_FALSE(brief.endingHere());
}

// Frames of one amplitude each: 'L' loud voice, 'm' voice 28 dB below it, 'q' voice 40 dB
// below it, 's' a louder sound the detector calls no voice, '.' silence.
std::vector<std::vector<float>> runLevels(UtteranceSegmenter& segmenter,
                                          const std::string& script) {
  std::vector<std::vector<float>> utterances;
  for (const char c : script) {
    const float level = c == 'L'   ? 0.5f
                        : c == 'm' ? 0.02f
                        : c == 'q' ? 0.005f
                        : c == 's' ? 0.9f
                                   : 0.0f;
    const std::vector<float> frame(kFrame, level);
    if (auto utterance = segmenter.add(frame, c != 's' && c != '.')) {
      utterances.push_back(*utterance);
    }
  }
  if (auto utterance = segmenter.finish()) utterances.push_back(*utterance);
  return utterances;
}

TEST(UtteranceSegmenter, VoiceFarBelowTheLoudestIsPauseOnlyWhenAskedFor) {
  struct Case {
    const char* script;
    double pauseBelowLoudest;
    std::vector<std::size_t> frames;  // of each utterance
  };
  const Case cases[] = {
      // The detector's voice runs on quietly after the words: asked for, that is the pause.
      {"LLLLLLqqqqqqLLLLLL", 0, {18}},
      {"LLLLLLqqqqqqLLLLLL", 1000, {7, 9}},
      // Quiet voice alone, with nothing louder before it, is voice.
      {"qqqqqqqqqq", 1000, {10}},
      // 30 dB below is the line: voice 28 dB below the loudest stays voice.
      {"LLLLLLmmmmmmLLLLLL", 1000, {18}},
      // A loud sound that is not voice sets no level for the voice after it.
      {"mmmmsmmmmmmmm", 1000, {13}},
  };
  for (const auto& c : cases) {
    auto settings = small();
    settings.pauseBelowLoudest = c.pauseBelowLoudest;
    UtteranceSegmenter segmenter(settings);
    const auto utterances = runLevels(segmenter, c.script);
    std::vector<std::size_t> frames;
    for (const auto& utterance : utterances) frames.push_back(utterance.size() / kFrame);
    EXPECT_EQ(frames, c.frames) << c.script << " " << c.pauseBelowLoudest;
  }
}

TEST(UtteranceSegmenter, ALongUtteranceIsCutAtItsLongestAndGoesOn) {
  UtteranceSegmenter segmenter(small());
  const auto utterances = run(segmenter, std::string(50, 'v'));
  ASSERT_EQ(utterances.size(), 2u);
  // Nothing is lost at the cut: the second starts where the first ended.
  EXPECT_EQ(lastFrame(utterances[0]) + 1, firstFrame(utterances[1]));
  EXPECT_EQ(lastFrame(utterances[1]), 49.0f);
}

}  // namespace

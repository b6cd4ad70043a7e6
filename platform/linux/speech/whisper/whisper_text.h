#pragma once

#include <string>
#include <vector>

namespace platform::linux_backend {

// What the model wrote for one segment of an utterance, with its own confidence.
struct SegmentText {
  std::string text;
  float noSpeechProbability = 0;
  float averageLogProbability = 0;
};

struct SpeechJudgement {
  float noSpeechThreshold = 0.6f;
  float logProbabilityThreshold = -1.0f;
};

// The words the segments hold, as the dictation shows them: segments the model judged to be
// no speech left out (likely silence, and words it is unsure of), and so are the notes it
// writes for sounds ("[BLANK_AUDIO]", "(music)", "♪") and a phrase it repeats in a loop
// past what anyone says; spaces as between words.
std::string spokenText(const std::vector<SegmentText>& segments, SpeechJudgement judgement);

// The end of the dictation's text before an utterance, for the model to go on from: its last
// words, cut at a word.
std::string promptFrom(const std::string& context);

}  // namespace platform::linux_backend

#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform::linux_backend {

// What the model wrote for one segment of an utterance, with its own confidence.
struct SegmentText {
  std::string text;
  float noSpeechProbability = 0;
  float averageLogProbability = 0;
  // When the model timed it, in seconds from the start of the utterance's audio; both zero
  // when it is not timed.
  double start = 0;
  double end = 0;
};

struct SpeechJudgement {
  float noSpeechThreshold = 0.2f;
  float logProbabilityThreshold = -1.0f;
  double audioSeconds = 0;  // the utterance's length, for the segments' times; 0: untimed
};

// The words the segments hold, as the dictation shows them: segments the model judged to be
// no speech (likely silence, or words it is unsure of) or timed where there was no audio left
// out, and so are the notes it writes for sounds ("[BLANK_AUDIO]", "(music)", "♪") and a
// phrase it repeats in a loop past what anyone says; spaces as between words.
std::string spokenText(const std::vector<SegmentText>& segments, SpeechJudgement judgement);

// Whether a segment the model is writing, begun `start` seconds into `audioSeconds` of
// audio, has room for `textTokens` tokens: a segment that runs on past what the rest of the
// audio could hold is the model writing the utterance again.
bool segmentHasRoom(int textTokens, double start, double audioSeconds);

// The tokens of one window so far, as the room rule needs them told apart: ids from
// `firstTimestamp` on are times (20 ms steps from the window's start), ids below `endOfText`
// are text, and the rest are other special tokens.
struct WindowTokens {
  std::span<const int> ids;
  int endOfText = 0;
  int firstTimestamp = 0;
  double windowStart = 0;  // seconds into the audio
};

// Whether the model, writing these tokens, still has room for them: the text written from
// where the segment in progress began, in that segment and in any segments of no length
// before it at that same time, must fit what the rest of the audio could hold. Segments of
// no length are the model writing the same words again in place, timestamp after timestamp.
bool writingHasRoom(const WindowTokens& tokens, double audioSeconds);

// An utterance's text as it goes on from the text before it: a sentence the model began
// with a small letter after a sentence mark, or at the start, begins with a capital.
std::string continuedText(const std::string& before, const std::string& text);

}  // namespace platform::linux_backend

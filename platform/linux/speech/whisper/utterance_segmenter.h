#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::linux_backend {

// Cuts 16 kHz mono audio into utterances from a voice decision per 10 ms frame. An utterance
// starts once voice holds for most of a short window, keeps a little audio from before its
// first voiced frame and after its last, and ends after a pause long enough to be one
// between sentences, or at its longest length. Utterances with too little voice in them (a
// knock, a click) are dropped: they would only give the model room to write words nobody said.
// Where the pause must be heard soon, a frame far quieter than the utterance's loudest counts
// as pause whatever the voice decision: voice detectors hold on for a few hundred
// milliseconds past the last sound, and in a quiet room that is time the person waits.
class UtteranceSegmenter {
 public:
  static constexpr std::size_t kFrameSamples = 160;  // 10 ms

  struct Settings {
    std::size_t startWindowFrames = 20;   // voice must hold in ...
    std::size_t startVoicedFrames = 12;   // ... this many of the window's frames
    std::size_t endSilentFrames = 55;     // a pause this long ends the utterance
    std::size_t leadFrames = 30;          // audio kept before the first voiced frame
    std::size_t trailFrames = 25;         // and after the last
    std::size_t longestFrames = 2500;     // an utterance is cut at 25 s
    std::size_t fewestVoicedFrames = 25;  // fewer voiced frames than this is no utterance
    // A frame whose mean square is below the loudest frame's divided by this is pause; 0
    // leaves the pause to the voice decision alone.
    double pauseBelowLoudest = 0;
  };

  UtteranceSegmenter() : UtteranceSegmenter(Settings{}) {}
  explicit UtteranceSegmenter(Settings settings);

  // Adds one frame of samples with its voice decision. Returns the utterance it ended, if any.
  std::optional<std::vector<float>> add(std::span<const float> frame, bool voiced);
  // The input ended: the utterance in progress, if any is worth keeping.
  std::optional<std::vector<float>> finish();

  // Whether an utterance is in progress, and its audio so far.
  bool inUtterance() const { return inUtterance_; }
  std::span<const float> current() const { return audio_; }
  // How long the pause at the end of the utterance in progress has lasted, in frames.
  std::size_t pauseFrames() const { return inUtterance_ ? silentRun_ : 0; }
  // Once its pause is as long as the trail, the utterance in progress as it would be if that
  // pause ended it; nothing before, or when it would be dropped.
  std::optional<std::span<const float>> endingHere() const;

 private:
  std::optional<std::vector<float>> close();
  // Whether a voiced frame counts as pause for its quiet.
  bool quietAfterLoudest(std::span<const float> frame);
  // The samples of the pause at the end past the trail, which an ending leaves out.
  std::size_t pausePastTrail() const;

  Settings settings_;
  std::vector<float> audio_;  // the utterance so far, or the lead-in while idle
  std::vector<bool> recent_;  // the voice decisions of the start window, while idle
  std::size_t frames_ = 0;    // of the utterance
  std::size_t voicedFrames_ = 0;
  std::size_t silentRun_ = 0;
  double loudest_ = 0;  // the mean square of the utterance's loudest frame
  bool inUtterance_ = false;
};

}  // namespace platform::linux_backend

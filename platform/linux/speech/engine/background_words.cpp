#include "platform/linux/speech/engine/background_words.h"

#include <algorithm>

namespace platform::linux_backend {

double loudestSureWord(const std::vector<TimedWord>& words, const FrameLoudness& loudness) {
  double loudest = SpeechLevels::kSilence;
  for (const auto& word : words) {
    if (word.confidence < kDoubtedBelow) continue;
    if (auto level = loudness.loudestBetween(word.start, word.end)) {
      loudest = std::max(loudest, *level);
    }
  }
  return loudest;
}

std::vector<TimedWord> withoutBackgroundWords(std::vector<TimedWord> words,
                                              const FrameLoudness& loudness, double talker) {
  std::erase_if(words, [&](const TimedWord& word) {
    if (word.confidence >= kDoubtedBelow) return false;
    const auto loudest = loudness.loudestBetween(word.start, word.end);
    return loudest && *loudest < talker - kBackgroundBelowTalkerDb;
  });
  return words;
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/pocketsphinx/background_words.h"

#include <algorithm>

namespace platform::linux_backend {

double talkerLevel(const std::vector<TimedWord>& words, const FrameLoudness& loudness) {
  double level = SpeechLevels::kSilence;
  for (const auto& word : words) {
    if (word.confidence < kDoubtedBelow) continue;
    if (auto held = loudness.levelHeldBetween(word.start, word.end)) level = std::max(level, *held);
  }
  return level;
}

std::vector<TimedWord> withoutBackgroundWords(std::vector<TimedWord> words,
                                              const FrameLoudness& loudness, double talker) {
  std::erase_if(words, [&](const TimedWord& word) {
    if (word.confidence >= kDoubtedBelow) return false;
    const auto level = loudness.loudestBetween(word.start, word.end);
    return level && *level < talker - kBackgroundBelowTalkerDb;
  });
  return words;
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/engine/background_words.h"

#include <algorithm>

namespace platform::linux_backend {

std::vector<TimedWord> withoutBackgroundWords(std::vector<TimedWord> words,
                                              const FrameLoudness& loudness, double peak) {
  std::erase_if(words, [&](const TimedWord& word) {
    if (word.confidence >= kDoubtedBelow) return false;
    const auto loudest = loudness.loudestBetween(word.start, word.end);
    return loudest && *loudest < peak - kBackgroundBelowPeakDb;
  });
  return words;
}

}  // namespace platform::linux_backend

#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/speech/written/next_word_model.h"

namespace speech_test {

// A language model of a few figures: how likely a sentence ends after a word, and how likely
// a sentence begins with one; any other word reads on, likelier than an end of which the
// model knows nothing.
class StubNextWordModel : public platform::linux_backend::NextWordModel {
 public:
  static constexpr double kReadsOn = -1.0;
  static constexpr double kUnlikely = -3.0;

  std::map<std::string, double, std::less<>> endAfter;
  std::map<std::string, double, std::less<>> startWith;

  double log10Probability(std::span<const std::string_view> history,
                          std::string_view word) const override {
    if (word == kSentenceEnd) return figure(endAfter, history.back());
    if (history.size() == 1 && history[0] == kSentenceStart) return figure(startWith, word);
    return kReadsOn;
  }

 private:
  static double figure(const std::map<std::string, double, std::less<>>& figures,
                       std::string_view word) {
    const auto found = figures.find(word);
    return found == figures.end() ? kUnlikely : found->second;
  }
};

}  // namespace speech_test

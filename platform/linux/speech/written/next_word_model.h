#pragma once

#include <span>
#include <string_view>

namespace platform::linux_backend {

// How likely a word is after the words before it, from an n-gram language model.
class NextWordModel {
 public:
  // The model's marks for the start and the end of a sentence.
  static constexpr std::string_view kSentenceStart = "<s>";
  static constexpr std::string_view kSentenceEnd = "</s>";

  virtual ~NextWordModel() = default;
  // log10 P(word | history); the history is oldest first and may be cut to the model's order.
  virtual double log10Probability(std::span<const std::string_view> history,
                                  std::string_view word) const = 0;
};

}  // namespace platform::linux_backend

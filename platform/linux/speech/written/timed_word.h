#pragma once

#include <string>

namespace platform::linux_backend {

// One word the decoder heard, with when it was spoken, in seconds from the start of the
// stream (or of the utterance, for a decoder that decodes utterances one by one).
struct TimedWord {
  std::string text;
  double start = 0;
  double end = 0;
  // How sure the decoder is of the word: its posterior probability among the paths it
  // weighed, 1 where the decoder does not say.
  double confidence = 1;

  bool operator==(const TimedWord&) const = default;
};

}  // namespace platform::linux_backend

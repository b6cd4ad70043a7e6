#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictation/audio_source.h"
#include "dictation/engine_kind.h"

namespace dictation {

// What the command line asks of one run.
struct RunOptions {
  std::optional<std::string> locale;          // nothing: the user's current locale
  bool engineGiven = false;                   // --engine came with a value...
  std::optional<DictationEngineKind> forced;  // ...and this is the kind it names, if any
  AudioSource source;
  bool check = false;
};

RunOptions readOptions(const std::vector<std::string>& arguments);

}  // namespace dictation

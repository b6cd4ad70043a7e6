/*
 * Looks up each option independently and reports no errors itself; `runDictation` judges the
 * combination.
 */
#include "dictation/run_options.h"

#include "dictation/arguments.h"

namespace dictation {

RunOptions readOptions(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.locale = argument(arguments, "--locale");
  // An unknown name leaves `forced` empty with `engineGiven` true, which tells it apart from no
  // --engine.
  if (const auto engine = argument(arguments, "--engine")) {
    options.engineGiven = true;
    options.forced = dictationEngineKind(*engine);
  }
  if (const auto file = argument(arguments, "--file")) {
    options.source = FileSource{*file};
  } else {
    options.source = MicrophoneSource{};
  }
  options.check = hasSwitch(arguments, "--check");
  return options;
}

}  // namespace dictation

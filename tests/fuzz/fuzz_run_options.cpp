// The command line into run options: arguments are the input split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictation/arguments.h"
#include "dictation/run_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1, "larkspire-dictation");
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);

  const auto options = dictation::readOptions(arguments);
  // The parsed options must agree with the plain rules, whatever the arguments are.
  if (options.check != dictation::hasSwitch(arguments, "--check")) std::abort();
  const auto engine = dictation::argument(arguments, "--engine");
  if (options.engineGiven != engine.has_value()) std::abort();
  if (options.forced && dictation::rawValue(*options.forced) != *engine) std::abort();
  const auto file = dictation::argument(arguments, "--file");
  if (dictation::isMicrophone(options.source) == file.has_value()) std::abort();
  if (file && std::get<dictation::FileSource>(options.source).url != *file) std::abort();
  return 0;
}

// Standard-input lines into the stop command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dictation/stop_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // Only lines that hold "stop" can be the command.
  if (dictation::isStopCommand(line) && line.find("stop") == std::string_view::npos) std::abort();
  return 0;
}

#pragma once

#include <string_view>

namespace dictation {

// Whether a line of standard input is the stop command: "stop" exactly, once tabs and
// space separators (Unicode Zs) are trimmed from both ends.
bool isStopCommand(std::string_view line);

}  // namespace dictation

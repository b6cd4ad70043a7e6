/*
 * Finds options by scanning the argument list from the front for an exact match.
 */
#include "dictation/arguments.h"

#include <algorithm>

namespace dictation {

std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  auto match = std::find(arguments.begin(), arguments.end(), name);
  // The following element is returned even when it looks like another switch.
  if (match == arguments.end() || std::next(match) == arguments.end()) return std::nullopt;
  return *std::next(match);
}

bool hasSwitch(const std::vector<std::string>& arguments, std::string_view name) {
  return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

}  // namespace dictation

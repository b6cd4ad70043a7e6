#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dictation {

// The value after the first element equal to `name` (the program path included in the
// scan); nothing when there is no such element or it is the last one.
std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name);

// Whether any element equals `name`, wherever it stands.
bool hasSwitch(const std::vector<std::string>& arguments, std::string_view name);

}  // namespace dictation

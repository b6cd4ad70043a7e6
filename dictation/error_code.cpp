/*
 * One table serves both directions by linear search, so a code and its text cannot drift apart.
 */
#include "dictation/error_code.h"

#include <array>
#include <utility>

namespace dictation {

namespace {
constexpr std::array<std::pair<DictationErrorCode, std::string_view>, 3> kRawValues{{
    {DictationErrorCode::denied, "denied"},
    {DictationErrorCode::unsupported, "unsupported"},
    {DictationErrorCode::failed, "failed"},
}};
}  // namespace

std::string_view rawValue(DictationErrorCode code) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == code) return raw;
  }
  // Reached only by a value that has no row in the table.
  return "failed";
}

std::optional<DictationErrorCode> dictationErrorCode(std::string_view raw) {
  for (const auto& [value, name] : kRawValues) {
    if (name == raw) return value;
  }
  // Matching is exact, so "Denied" gives nothing.
  return std::nullopt;
}

}  // namespace dictation

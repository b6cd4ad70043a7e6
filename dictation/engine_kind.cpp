/*
 * Converts engine kinds to their text names and back through one table, so both directions agree.
 */
#include "dictation/engine_kind.h"

#include <array>
#include <utility>

namespace dictation {

namespace {
constexpr std::array<std::pair<DictationEngineKind, std::string_view>, 2> kRawValues{{
    {DictationEngineKind::speechAnalyzer, "speechAnalyzer"},
    {DictationEngineKind::speechRecognizer, "speechRecognizer"},
}};
}  // namespace

std::string_view rawValue(DictationEngineKind kind) {
  for (const auto& [value, raw] : kRawValues) {
    if (value == kind) return raw;
  }
  // Reached only for a value the table lacks; the empty view then stands for no name.
  return {};
}

std::optional<DictationEngineKind> dictationEngineKind(std::string_view raw) {
  for (const auto& [value, name] : kRawValues) {
    if (name == raw) return value;
  }
  return std::nullopt;
}

}  // namespace dictation

#pragma once

#include <optional>
#include <string_view>

namespace dictation {

enum class DictationEngineKind { speechAnalyzer, speechRecognizer };

std::string_view rawValue(DictationEngineKind kind);
// Exact, case-sensitive match of a raw value.
std::optional<DictationEngineKind> dictationEngineKind(std::string_view raw);

}  // namespace dictation

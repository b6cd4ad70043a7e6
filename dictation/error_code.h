/*
 * Names the kinds of dictation error and converts them to and from text.
 */
#pragma once

#include <optional>
#include <string_view>

namespace dictation {

enum class DictationErrorCode { denied, unsupported, failed };

std::string_view rawValue(DictationErrorCode code);
std::optional<DictationErrorCode> dictationErrorCode(std::string_view raw);

}  // namespace dictation

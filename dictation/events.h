#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "dictation/error_code.h"

namespace dictation {

// One event line: the compact JSON text of the object and a line feed. Nothing when the
// object cannot be written as JSON.
std::optional<std::string> eventLine(const nlohmann::json& object);

// Writes one event to standard output as one line.
void emit(const nlohmann::json& object);

// Writes the event, if it can be written, as the last line and ends the process.
[[noreturn]] void emitAndExit(const nlohmann::json& object, int status);

// Writes an "error" event and ends the process with status 1.
[[noreturn]] void fail(DictationErrorCode code, const std::string& message);

// Makes an end of the process that nothing here chose (a library that exits or crashes)
// report this error, so that the host still sees a last line.
void failOnUnplannedEnd(DictationErrorCode code, const std::string& message);

// The callbacks handed to engines: a "result" event, or an "error" event and the end.
void onText(const std::string& text);
[[noreturn]] void onFailure(const std::string& message);

}  // namespace dictation

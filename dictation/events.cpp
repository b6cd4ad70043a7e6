/*
 * Events are JSON objects that eventLine turns into single lines for the process service, to be
 * written at once, written last before the exit, or stored for an unplanned end. An object that
 * can't be serialized is dropped by emit, while emitAndExit still ends the process with the given
 * status.
 */
#include "dictation/events.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/services.h"

namespace dictation {

std::optional<std::string> eventLine(const nlohmann::json& object) {
  try {
    // Ill-formed UTF-8 in a transcript becomes U+FFFD instead of costing the whole line.
    std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Compact JSON escapes line feeds inside strings, so this is the only one in the line.
    line.push_back('\n');
    return line;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void emit(const nlohmann::json& object) {
  if (auto line = eventLine(object)) platform::services().process->writeStandardOutput(*line);
}

void emitAndExit(const nlohmann::json& object, int status) {
  auto line = eventLine(object);
  platform::services().process->endProcess(
      line ? std::optional<std::string_view>(*line) : std::nullopt, status);
  std::abort();  // endProcess never returns; the compiler cannot see through the virtual call
}

void fail(DictationErrorCode code, const std::string& message) {
  emitAndExit({{"type", "error"}, {"code", rawValue(code)}, {"message", message}}, 1);
}

void failOnUnplannedEnd(DictationErrorCode code, const std::string& message) {
  // Serialized now, so the line is ready before anything goes wrong.
  if (auto line = eventLine({{"type", "error"}, {"code", rawValue(code)}, {"message", message}})) {
    platform::services().process->setUnplannedEndLine(std::move(*line));
  }
}

void onText(const std::string& text) {
  emit({{"type", "result"}, {"text", text}});
}

void onFailure(const std::string& message) {
  fail(DictationErrorCode::failed, message);
}

}  // namespace dictation

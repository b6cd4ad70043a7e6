// Any bytes in a transcript come out as exactly one line of valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "dictation/events.h"

// Passes the input to dictation::eventLine as the text of a result event and aborts unless the
// line that comes back ends in its only LF and parses to an object with just the two fields given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto line = dictation::eventLine({{"type", "result"}, {"text", text}});
  if (!line || line->empty() || line->back() != '\n') std::abort();
  if (line->find('\n') != line->size() - 1) std::abort();
  // The range leaves out the LF, and with exceptions off a syntax error gives a discarded value,
  // which has to be ruled out before the fields are looked up.
  const auto parsed = nlohmann::json::parse(line->begin(), line->end() - 1, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 2) std::abort();
  if (parsed["type"] != "result" || !parsed["text"].is_string()) std::abort();
  // Well-formed UTF-8 passes through unchanged.
  bool wellFormed = true;
  // dump() throws type_error on invalid UTF-8, so the JSON library decides which inputs must match
  // exactly.
  try {
    (void)nlohmann::json(text).dump();
  } catch (const nlohmann::json::type_error&) {
    wellFormed = false;
  }
  if (wellFormed && parsed["text"].get<std::string>() != text) std::abort();
  return 0;
}

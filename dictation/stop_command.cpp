/*
 * Narrows a byte range from both ends, one code point at a time, then compares what is left with
 * the command word.
 */
#include "dictation/stop_command.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace dictation {

namespace {

// A carriage return is a control character, not a space separator, so "stop\r" is not the command.
bool isTrimmed(UChar32 c) {
  return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

bool isStopCommand(std::string_view line) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  const auto length = static_cast<std::int32_t>(line.size());
  // ICU's macros index with 32-bit integers; a longer line would be misread after the cast.
  if (static_cast<std::size_t>(length) != line.size()) return false;

  // Skip leading white space.
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // Ill-formed UTF-8 gives a negative `c` and stays in the range, so the comparison fails.
    if (c < 0 || !isTrimmed(c)) break;
    start = next;
  }
  // Skip trailing white space.
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !isTrimmed(c)) break;
    end = previous;
  }
  return line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)) ==
         "stop";
}

}  // namespace dictation

/*
 * Turns a byte stream into compacted lines, holding its state between calls so that a line, a CR
 * LF pair or a UTF-8 character may be split across reads. take() passes each byte that is not a
 * line end to addByte(), which gathers whole characters; addCharacter() then shrinks separator
 * runs and applies the size limit. endLine() hands the line over and resets for the next, and
 * finish() belongs after the last take().
 */
#include "platform/linux/process/input_line_splitter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

namespace platform::linux_backend {

namespace {

bool isSeparator(UChar32 c) {
  return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

InputLineSplitter::InputLineSplitter(std::size_t keptBytes) : keptBytes_(keptBytes) {}

std::optional<std::string> InputLineSplitter::take(std::string_view& bytes) {
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    // The flag is cleared by whatever byte comes next, so "a\r\n\n" gives "a" and one empty line.
    if (std::exchange(afterCarriageReturn_, false) && byte == '\n') continue;
    if (byte == '\n' || byte == '\r') {
      afterCarriageReturn_ = byte == '\r';
      return endLine();
    }
    lineStarted_ = true;
    addByte(byte);
  }
  return std::nullopt;
}

std::optional<std::string> InputLineSplitter::finish() {
  // Input ending in a line end yields no extra empty line here.
  if (!lineStarted_) return std::nullopt;
  return endLine();
}

void InputLineSplitter::addByte(unsigned char byte) {
  if (!unfinished_.empty() && !U8_IS_TRAIL(byte)) flushUnfinishedCharacter();
  if (unfinished_.empty()) {
    if (U8_IS_SINGLE(byte)) {
      const char ascii = static_cast<char>(byte);
      addCharacter(isSeparator(byte), {&ascii, 1});
    } else if (U8_IS_LEAD(byte)) {
      unfinished_.push_back(static_cast<char>(byte));
    } else {
      const char stray = static_cast<char>(byte);
      addCharacter(false, {&stray, 1});
    }
    return;
  }
  unfinished_.push_back(static_cast<char>(byte));
  const auto lead = static_cast<std::uint8_t>(unfinished_.front());
  // A lead byte of E2 announces two trail bytes, so decoding waits for three.
  if (unfinished_.size() < 1 + static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(lead))) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(unfinished_.data());
  const auto length = static_cast<std::int32_t>(unfinished_.size());
  std::int32_t next = 0;
  UChar32 c;
  U8_NEXT(data, next, length, c);
  // ED A0 80 has the right length but encodes a surrogate, so it is no character.
  if (c < 0 || next != length) {
    flushUnfinishedCharacter();
    return;
  }
  addCharacter(isSeparator(c), unfinished_);
  unfinished_.clear();
}

// Bytes that make no character are kept as they are: they are never white space.
void InputLineSplitter::flushUnfinishedCharacter() {
  if (unfinished_.empty()) return;
  addCharacter(false, unfinished_);
  unfinished_.clear();
}

void InputLineSplitter::addCharacter(bool separator, std::string_view bytes) {
  if (separator && afterSeparator_) return;
  afterSeparator_ = separator;
  // The limit counts bytes and may cut a character: with 255 of 256 held, a three-byte one leaves
  // its first byte.
  if (line_.size() < keptBytes_) line_.append(bytes.substr(0, keptBytes_ - line_.size()));
}

std::string InputLineSplitter::endLine() {
  // afterCarriageReturn_ is not reset here, since take() has just set it for the next byte.
  flushUnfinishedCharacter();
  lineStarted_ = false;
  afterSeparator_ = false;
  return std::exchange(line_, std::string());
}

}  // namespace platform::linux_backend

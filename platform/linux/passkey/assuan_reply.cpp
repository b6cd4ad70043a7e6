/*
 * Encodes and decodes Assuan text and folds the lines of one answer into an AssuanReply. The
 * caller feeds lines to takeAssuanLine one by one: D lines add up in the reply until OK or ERR
 * ends it, and the returned step says what to do next.
 */
#include "platform/linux/passkey/assuan_reply.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>

namespace platform::linux_passkey {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool assuanLineIs(std::string_view line, std::string_view word) {
  return line == word ||
         (line.size() > word.size() && line.starts_with(word) && line[word.size()] == ' ');
}

std::string assuanEscape(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, which would make UTF-8 bytes negative and so below 0x20. A
    // newline, 0x0A, becomes "%0A" and cannot end the line early.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || byte < 0x20) {
      escaped += '%';
      escaped += digits[byte >> 4];
      escaped += digits[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string assuanUnescape(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" at the
    // end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

void wipe(std::string& text) {
  // Growing to the capacity first, which does not reallocate, also overwrites what longer earlier
  // contents left behind the current end.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

AssuanStep takeAssuanLine(std::string_view line, AssuanReply& reply) {
  if (assuanLineIs(line, "OK")) {
    reply.ok = true;
    return AssuanStep::finished;
  }
  if (assuanLineIs(line, "ERR")) {
    reply.errorCode = std::strtoul(std::string(line.substr(3)).c_str(), nullptr, 10);
    wipe(reply.data);
    return AssuanStep::finished;
  }
  if (assuanLineIs(line, "D")) {
    // A bare "D" has length 1, so the start is held to 1 and the data is empty.
    std::string decoded = assuanUnescape(line.substr(std::min<std::size_t>(2, line.size())));
    // Checked before appending, so the data stays within the room command() reserves and is not
    // reallocated.
    const bool fits = reply.data.size() + decoded.size() <= maxAssuanReplyData;
    if (fits) reply.data += decoded;
    wipe(decoded);
    if (!fits) {
      wipe(reply.data);
      return AssuanStep::broken;
    }
    return AssuanStep::readMore;
  }
  if (assuanLineIs(line, "INQUIRE")) return AssuanStep::refuseInquiry;
  if (assuanLineIs(line, "S") || line.starts_with('#')) return AssuanStep::readMore;
  wipe(reply.data);
  return AssuanStep::broken;
}

}  // namespace platform::linux_passkey

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::linux_passkey {

// The most decoded data one answer may carry: far more than any PIN (at most 63 bytes) or
// prompt answer, and small enough that a program flooding D lines cannot grow the host.
inline constexpr std::size_t maxAssuanReplyData = 4096;

// The answer to one Assuan command. `data` holds the decoded D lines; the owner wipes it when
// it may hold a secret.
struct AssuanReply {
  bool ok = false;
  unsigned long errorCode = 0;  // set when the answer was ERR
  std::string data;
};

// What the reader of an answer does after one of its lines.
enum class AssuanStep {
  readMore,       // a data, status or comment line: the answer goes on
  refuseInquiry,  // the program asks back; nothing here answers, so it is cancelled
  finished,       // OK or ERR ended the answer
  broken,         // a line the protocol does not have, or data over the cap: what was read is wiped
};

// Takes one line of an answer (without its newline) into `reply`.
AssuanStep takeAssuanLine(std::string_view line, AssuanReply& reply);

// Whether `line` is `word` alone or `word` followed by a space and more.
bool assuanLineIs(std::string_view line, std::string_view word);

// %-escapes what an Assuan line may not carry.
std::string assuanEscape(std::string_view text);
// Decodes %XX escapes; malformed escapes stay as they are.
std::string assuanUnescape(std::string_view text);
// Overwrites the bytes of `text` so a secret does not outlive its use.
void wipe(std::string& text);

}  // namespace platform::linux_passkey

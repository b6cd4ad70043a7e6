#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_backend {

// Splits standard input into lines as its bytes arrive, looking at each byte once and
// holding a bounded amount of each line. A line ends at LF, at CR, or at CR LF (one end).
//
// The only line that means anything on standard input is the stop command: "stop" with any
// number of tabs and space separators (Unicode Zs) around it. A line is therefore kept in a
// compact form that is the stop command exactly when the whole line is: every run of tabs
// and space separators shrinks to its first character, and whatever follows the first
// `keptBytes` bytes of that is dropped (a shrunk stop line holds at most ten bytes).
class InputLineSplitter {
 public:
  static constexpr std::size_t kKeptBytes = 256;

  explicit InputLineSplitter(std::size_t keptBytes = kKeptBytes);

  // Consumes bytes from the front of `bytes` up to and including the end of the next line
  // and returns that line; consumes them all and returns nothing when no line ends in them.
  std::optional<std::string> take(std::string_view& bytes);

  // At the end of input: the last line if it had no end of its own.
  std::optional<std::string> finish();

 private:
  void addByte(unsigned char byte);
  void addCharacter(bool separator, std::string_view bytes);
  void flushUnfinishedCharacter();
  std::string endLine();

  std::size_t keptBytes_;
  std::string line_;
  std::string unfinished_;  // the first bytes of a UTF-8 character still arriving
  bool lineStarted_ = false;
  bool afterSeparator_ = false;
  bool afterCarriageReturn_ = false;
};

}  // namespace platform::linux_backend

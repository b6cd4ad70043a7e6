#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The helper's own process: its standard streams and its exit.
class ProcessIo {
 public:
  virtual ~ProcessIo() = default;

  // Writes bytes to standard output as one write operation; lines from different
  // threads never interleave. Failures are swallowed.
  virtual void writeStandardOutput(std::string_view bytes) = 0;

  // Asks for the next line of standard input, without its terminator (LF, CR or CR LF).
  // The handler runs once, on any thread, with the line, or with nothing at end of input or
  // on a read failure. Only one request may be open at a time; nothing is read ahead of a
  // request. A long line may come shortened, but never so that whether it is the stop
  // command changes.
  virtual void readStandardInputLine(std::function<void(std::optional<std::string>)> handler) = 0;

  // Writes the last line, if any, and ends the process with the status; never returns.
  // The first caller ends the process: nothing written after it reaches standard output,
  // and any later caller waits for the end.
  [[noreturn]] virtual void endProcess(std::optional<std::string_view> lastLine, int status) = 0;

  // The line written when the process ends in a way that nothing of the helper chose (a
  // library that exits or crashes); the status is then 1. Until it is set, such an end
  // writes nothing.
  virtual void setUnplannedEndLine(std::string line) = 0;
};

}  // namespace platform

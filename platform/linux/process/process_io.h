#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/process/input_line_splitter.h"
#include "platform/process.h"

namespace platform::linux_backend {

// Standard output through write(2) under one process-wide lock, standard input through a reader
// thread of its own that reads one line per request with blocking reads (fd 0 stays blocking, so a
// shared terminal is left as it was). Lines come from InputLineSplitter, so a line of any length is
// read in one pass and in bounded memory.
class LinuxProcessIo : public ProcessIo {
 public:
  LinuxProcessIo();
  void writeStandardOutput(std::string_view bytes) override;
  void readStandardInputLine(std::function<void(std::optional<std::string>)> handler) override;
  [[noreturn]] void endProcess(std::optional<std::string_view> lastLine, int status) override;
  void setUnplannedEndLine(std::string line) override;

  // Makes an exit() or a crash inside a library write the unplanned end's line and end the
  // process at once, without the teardown that an exit runs (which can wait for ever on a
  // condition variable another thread waits on). Call once every object that lives as long
  // as the process exists: its handler then runs before their destructors.
  static void guardUnplannedEnds();

 private:
  void readLoop();
  std::optional<std::string> readLine();

  std::mutex inputMutex_;
  std::condition_variable inputRequested_;
  std::function<void(std::optional<std::string>)> pendingRequest_;
  InputLineSplitter lines_;
  std::array<char, 4096> chunk_;
  std::string_view unread_;  // the bytes of chunk_ past the line last handed out
  bool inputEnded_ = false;
  std::thread reader_;
};

}  // namespace platform::linux_backend

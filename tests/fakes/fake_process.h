#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace fakes {

// Thrown by FakeProcessIo::endProcess in place of the process exit; deliberately not a
// std::exception, so no handler of the logic can swallow it.
struct ProcessEnded {
  int status;
};

// Records standard output and scripts standard input. Unscripted, standard input never
// answers (the host keeps it open).
class FakeProcessIo : public platform::ProcessIo {
 public:
  void writeStandardOutput(std::string_view bytes) override;
  void readStandardInputLine(std::function<void(std::optional<std::string>)> handler) override;
  [[noreturn]] void endProcess(std::optional<std::string_view> lastLine, int status) override;
  void setUnplannedEndLine(std::string line) override;

  // Standard input: these lines, then the end of input if `inputEnds`.
  void scriptInput(std::vector<std::string> lines, bool inputEnds);

  std::string output() const;
  std::vector<std::string> outputLines() const;
  std::optional<int> exitStatus() const;
  int linesRead() const;
  std::optional<std::string> unplannedEndLine() const;

 private:
  mutable std::mutex mutex_;
  std::string output_;
  std::optional<int> exitStatus_;
  std::deque<std::string> input_;
  bool inputEnds_ = false;
  int linesRead_ = 0;
  std::optional<std::string> unplannedEndLine_;
  std::function<void(std::optional<std::string>)> waitingReader_;
};

}  // namespace fakes

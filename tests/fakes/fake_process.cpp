/*
 * Keeps a process's standard streams and exit in memory, so that a test can run the logic without
 * ending itself. Output gathers in one string until an exit status is recorded. Input lines come
 * from a queue, and a reader that finds it empty but still open is parked until scriptInput passes
 * it on. One mutex guards this state and is released before a handler runs, because the handler
 * may call straight back in.
 */
#include "tests/fakes/fake_process.h"

#include <sstream>

namespace fakes {

void FakeProcessIo::writeStandardOutput(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Bytes written after the first endProcess are dropped, as a finished process can write nothing.
  if (!exitStatus_) output_ += bytes;
}

void FakeProcessIo::readStandardInputLine(std::function<void(std::optional<std::string>)> handler) {
  std::unique_lock lock(mutex_);
  if (!input_.empty()) {
    std::string line = std::move(input_.front());
    input_.pop_front();
    ++linesRead_;
    lock.unlock();
    handler(std::move(line));
  } else if (inputEnds_) {
    lock.unlock();
    handler(std::nullopt);
  } else {
    // There is one slot, so a second read while one waits replaces the earlier handler.
    waitingReader_ = std::move(handler);
  }
}

void FakeProcessIo::endProcess(std::optional<std::string_view> lastLine, int status) {
  {
    std::lock_guard lock(mutex_);
    // The first end wins: after a status of 0, a later call with 1 still throws 1, but
    // exitStatus() stays 0 and its last line is not added.
    if (!exitStatus_) {
      if (lastLine) output_ += *lastLine;
      exitStatus_ = status;
    }
  }
  throw ProcessEnded{status};
}

void FakeProcessIo::setUnplannedEndLine(std::string line) {
  std::lock_guard lock(mutex_);
  unplannedEndLine_ = std::move(line);
}

std::optional<std::string> FakeProcessIo::unplannedEndLine() const {
  std::lock_guard lock(mutex_);
  return unplannedEndLine_;
}

void FakeProcessIo::scriptInput(std::vector<std::string> lines, bool inputEnds) {
  std::function<void(std::optional<std::string>)> reader;
  {
    std::lock_guard lock(mutex_);
    input_.assign(lines.begin(), lines.end());
    inputEnds_ = inputEnds;
    reader = std::move(waitingReader_);
    waitingReader_ = nullptr;
  }
  // Runs after the lock is released, because the read locks the same non-recursive mutex. If the
  // new script is empty and open, the reader is simply parked again.
  if (reader) readStandardInputLine(std::move(reader));
}

std::string FakeProcessIo::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

std::vector<std::string> FakeProcessIo::outputLines() const {
  std::vector<std::string> lines;
  std::istringstream stream(output());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::optional<int> FakeProcessIo::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

int FakeProcessIo::linesRead() const {
  std::lock_guard lock(mutex_);
  return linesRead_;
}

}  // namespace fakes

#include "platform/linux/process/process_io.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace platform::linux_backend {

namespace {

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the host closed the pipe: nobody is left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Standard output is the process's own, so its lock is too; the exit handler takes it.
std::mutex outputMutex;
// Set while a line is being written, which a line too long for the pipe takes several
// writes to do.
std::atomic<bool> midLine{false};
// Never freed once set: a crashing thread may be writing it out.
std::atomic<const std::string*> unplannedEndLine{nullptr};
std::atomic<bool> ending{false};

// Only async-signal-safe calls: it also runs inside a signal handler.
void endUnplanned() {
  if (ending.exchange(true)) {
    // A planned end is writing its last line; it ends the process.
    for (;;) ::pause();
  }
  // A crash in the middle of a line: that line is ended, so ours stands on its own.
  if (midLine.load()) writeAll("\n");
  if (const std::string* line = unplannedEndLine.load()) writeAll(*line);
  ::_exit(1);
}

void endOnFatalSignal(int) {
  endUnplanned();
}

// Inside exit() the lock can be taken, so no line being written is cut in two.
void endAtExit() {
  outputMutex.lock();
  endUnplanned();
}

}  // namespace

void LinuxProcessIo::guardUnplannedEnds() {
  std::atexit(endAtExit);
  struct sigaction action {};
  action.sa_handler = endOnFatalSignal;
  action.sa_flags = SA_RESETHAND;  // a fault inside the handler ends the process plainly
  sigemptyset(&action.sa_mask);
  for (const int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    ::sigaction(fatal, &action, nullptr);
  }
}

void LinuxProcessIo::setUnplannedEndLine(std::string line) {
  unplannedEndLine.store(new std::string(std::move(line)));
}

LinuxProcessIo::LinuxProcessIo() {
  reader_ = std::thread([this] { readLoop(); });
  reader_.detach();
}

void LinuxProcessIo::writeStandardOutput(std::string_view bytes) {
  std::lock_guard lock(outputMutex);
  midLine.store(true);
  writeAll(bytes);
  midLine.store(false);
}

void LinuxProcessIo::endProcess(std::optional<std::string_view> lastLine, int status) {
  // The lock is never released: whoever ends the process first writes the last line, and
  // every later writer or ender waits here until the process is gone.
  outputMutex.lock();
  if (ending.exchange(true)) {
    for (;;) ::pause();  // an unplanned end is under way and ends the process
  }
  if (lastLine) writeAll(*lastLine);
  ::_exit(status);
}

void LinuxProcessIo::readStandardInputLine(
    std::function<void(std::optional<std::string>)> handler) {
  {
    std::lock_guard lock(inputMutex_);
    pendingRequest_ = std::move(handler);
  }
  inputRequested_.notify_one();
}

void LinuxProcessIo::readLoop() {
  for (;;) {
    std::function<void(std::optional<std::string>)> request;
    {
      std::unique_lock lock(inputMutex_);
      inputRequested_.wait(lock, [this] { return static_cast<bool>(pendingRequest_); });
      request = std::move(pendingRequest_);
      pendingRequest_ = nullptr;
    }
    request(readLine());
  }
}

std::optional<std::string> LinuxProcessIo::readLine() {
  for (;;) {
    if (auto line = lines_.take(unread_)) return line;
    if (inputEnded_) return lines_.finish();
    const ssize_t got = ::read(STDIN_FILENO, chunk_.data(), chunk_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      inputEnded_ = true;  // a read failure counts as the end of input
      continue;
    }
    unread_ = std::string_view(chunk_.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace platform::linux_backend

#include "platform/linux/process/process_io.h"

#include <unistd.h>

#include <cerrno>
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

}  // namespace

LinuxProcessIo::LinuxProcessIo() {
  reader_ = std::thread([this] { readLoop(); });
  reader_.detach();
}

void LinuxProcessIo::writeStandardOutput(std::string_view bytes) {
  std::lock_guard lock(outputMutex_);
  writeAll(bytes);
}

void LinuxProcessIo::endProcess(std::optional<std::string_view> lastLine, int status) {
  // The lock is never released: whoever ends the process first writes the last line, and
  // every later writer or ender waits here until the process is gone.
  outputMutex_.lock();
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

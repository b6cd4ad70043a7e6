#include "platform/linux/linux_process_io.h"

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
    const auto newline = inputBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = inputBuffer_.substr(0, newline);
      inputBuffer_.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (inputEnded_) {
      if (inputBuffer_.empty()) return std::nullopt;
      return std::exchange(inputBuffer_, std::string());
    }
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      inputEnded_ = true;  // a read failure counts as the end of input
      continue;
    }
    inputBuffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace platform::linux_backend

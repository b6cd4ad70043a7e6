#include "platform/linux/passkey/assuan_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/passkey/pinentry_environment.h"
#include "platform/linux/passkey/tied_child.h"

extern char** environ;

namespace platform::linux_passkey {

namespace {

// An Assuan line is at most 1000 bytes with its newline.
constexpr std::size_t maxLine = 1000;
// The most data one reply may carry. Our commands are answered with a PIN (at most 63
// bytes) or nothing; more is a program gone wrong, refused before it can grow the host.
// How long a program may take to leave after BYE or SIGTERM before it is killed.
constexpr int graceMilliseconds = 500;

bool exitsWithin(pid_t pid, int milliseconds) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  pollfd watch{.fd = pidfd, .events = POLLIN, .revents = 0};
  int ready = 0;
  do {
    ready = poll(&watch, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  close(pidfd);
  return ready > 0;
}

void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Ends `pid`, asking first, and reaps it; never waits for more than the grace period.
void endProcess(pid_t pid, bool alreadyAsked) {
  if (!alreadyAsked || !exitsWithin(pid, graceMilliseconds)) {
    kill(pid, SIGTERM);
    if (!exitsWithin(pid, graceMilliseconds)) kill(pid, SIGKILL);
  }
  reap(pid);
}

}  // namespace

std::unique_ptr<AssuanClient> AssuanClient::start(const std::string& program,
                                                  Clock::time_point greetingDeadline) {
  std::array<int, 2> ends{-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) return nullptr;
  // A host with a standard stream closed would get the socket there, where the actions
  // below would overwrite it; move it above them.
  if (ends[1] <= STDERR_FILENO) {
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(ends[1]);
    if (moved < 0) {
      close(ends[0]);
      return nullptr;
    }
    ends[1] = moved;
  }

  // Exactly three descriptors: the socket as standard input and output, /dev/null as
  // standard error (its warnings must not reach the protocol or a window), nothing else.
  // Hosts such as Node mark their standard streams close-on-exec, and may hold descriptors
  // that are not, so neither is left to chance. The program dies with this thread, so a
  // host killed by a signal leaves no prompt on screen.
  const auto path = executablePath(program, std::getenv("PATH"));
  const pid_t pid = path.empty() ? -1 : startTiedChild(path, ends[1], pinentryEnvironment(environ));
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return nullptr;
  }

  std::unique_ptr<AssuanClient> client(new AssuanClient(pid, ends[0]));
  auto greeting = client->readLine(greetingDeadline);
  if (!greeting || !assuanLineIs(*greeting, "OK")) return nullptr;
  return client;
}

AssuanClient::AssuanClient(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

AssuanClient::~AssuanClient() {
  finish();
  close(socket_);
  wipe(pending_);
}

void AssuanClient::interrupt() {
  interrupted_.store(true);
  shutdown(socket_, SHUT_RDWR);
}

void AssuanClient::finish() {
  if (pid_ <= 0) return;
  const bool asked = !interrupted_.load() && answering_ && sendLine("BYE");
  // Its pipes are closed first, so a program that reads them sees the end at once.
  if (!asked) shutdown(socket_, SHUT_RDWR);
  endProcess(pid_, asked);
  pid_ = -1;
}

bool AssuanClient::sendLine(const std::string& line) {
  if (line.size() + 1 > maxLine) return false;
  std::string framed = line + '\n';
  std::size_t sent = 0;
  while (sent < framed.size()) {
    const ssize_t n = send(socket_, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> AssuanClient::readLine(Clock::time_point deadline) {
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      std::string rest = pending_.substr(newline + 1);
      wipe(pending_);
      pending_.swap(rest);
      return line;
    }
    if (pending_.size() > maxLine) return std::nullopt;

    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watch{.fd = socket_, .events = POLLIN, .revents = 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) return std::nullopt;

    std::array<char, 512> buffer{};
    const ssize_t n = recv(socket_, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) pending_.append(buffer.data(), static_cast<std::size_t>(n));
    explicit_bzero(buffer.data(), buffer.size());
    if (n <= 0) return std::nullopt;
  }
}

std::optional<AssuanClient::Reply> AssuanClient::command(std::string_view command,
                                                         std::string_view argument,
                                                         Clock::time_point deadline) {
  if (interrupted_.load() || !answering_) return std::nullopt;
  std::string line(command);
  if (!argument.empty()) line += ' ' + assuanEscape(argument);
  if (!sendLine(line)) return std::nullopt;
  // Until OK or ERR arrives, the program is busy with this command and hears no other.
  answering_ = false;

  Reply reply;
  // Room for all a reply may hold: no reallocation leaves a copy of a secret behind.
  reply.data.reserve(maxAssuanReplyData);
  for (;;) {
    auto answer = readLine(deadline);
    if (!answer) {
      wipe(reply.data);
      return std::nullopt;
    }
    const auto step = takeAssuanLine(*answer, reply);
    wipe(*answer);
    switch (step) {
      case AssuanStep::finished:
        answering_ = true;
        return reply;
      case AssuanStep::broken:
        return std::nullopt;
      case AssuanStep::refuseInquiry:
        // Cancelling makes the program end the command.
        if (!sendLine("CAN")) return std::nullopt;
        break;
      case AssuanStep::readMore:
        break;
    }
  }
}

}  // namespace platform::linux_passkey

#include "platform/linux/passkey/tied_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

namespace platform::linux_passkey {

namespace {

// The child's side, between fork and exec: only async-signal-safe calls, since another
// thread of the host may have held any lock at the moment of the fork.
[[noreturn]] void becomeChild(pid_t parent, const char* path, char* const argv[],
                              char* const envp[], int socket) {
  // Killed when the thread that forked ends; a parent already gone by now would never send
  // the signal, so that is checked after asking for it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaults, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(socket, STDIN_FILENO) < 0 || dup2(socket, STDOUT_FILENO) < 0) _exit(127);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0) _exit(127);
  if (null != STDERR_FILENO && dup2(null, STDERR_FILENO) < 0) _exit(127);
  // Whatever else the host holds open, close-on-exec or not, stays with the host.
  syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
  execve(path, argv, envp);
  _exit(127);
}

}  // namespace

std::string executablePath(const std::string& program, const char* searchPath) {
  if (program.empty()) return {};
  // Found missing here, a program costs no fork of the host.
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    const std::string candidate =
        (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

pid_t startTiedChild(const std::string& path, int socket,
                     const std::vector<std::string>& environment) {
  // Everything the child needs is made before the fork: it may not allocate.
  std::string name = path;
  char* argv[] = {name.data(), nullptr};
  std::vector<std::string> entries = environment;
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) becomeChild(parent, name.c_str(), argv, envp.data(), socket);
  return pid;
}

}  // namespace platform::linux_passkey

#include "platform/linux/passkey/pinentry_environment.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace platform::linux_passkey {

namespace {

constexpr std::array passedOn = {
    // Where and how to show a window: X11, Wayland, the session bus and runtime folder
    // that graphical pinentries use.
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
    // Language and character set.
    "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES",
    // A terminal pinentry's terminal.
    "TERM", "TERMINFO",
    // Finding its own files and helpers.
    "HOME", "PATH"};

bool isPassedOn(std::string_view entry) {
  const auto equals = entry.find('=');
  if (equals == std::string_view::npos) return false;
  const auto name = entry.substr(0, equals);
  return std::find(passedOn.begin(), passedOn.end(), name) != passedOn.end();
}

// The first non-empty one of the variables, in order.
const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> pinentryEnvironment(const char* const* environment) {
  std::vector<std::string> kept;
  for (auto entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (isPassedOn(*entry)) kept.emplace_back(*entry);
  }
  return kept;
}

std::vector<std::string> callerOptions() {
  std::vector<std::string> options;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) == 0) continue;
    std::array<char, 256> tty{};
    if (ttyname_r(fd, tty.data(), tty.size()) == 0) {
      options.push_back(std::string("ttyname=") + tty.data());
    }
    break;
  }
  if (const char* term = firstSet({"TERM"})) options.push_back(std::string("ttytype=") + term);
  if (const char* ctype = firstSet({"LC_ALL", "LC_CTYPE", "LANG"})) {
    options.push_back(std::string("lc-ctype=") + ctype);
  }
  if (const char* messages = firstSet({"LC_ALL", "LC_MESSAGES", "LANG"})) {
    options.push_back(std::string("lc-messages=") + messages);
  }
  if (const char* display = firstSet({"DISPLAY"})) {
    options.push_back(std::string("display=") + display);
  }
  return options;
}

}  // namespace platform::linux_passkey

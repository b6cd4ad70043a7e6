#include "platform/linux/passkey/x11_windows.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/passkey/scoped_environment.h"

namespace platform::linux_passkey {
namespace {

// An X server that takes connections and never answers, on a display of its own (an
// abstract socket, which the X library tries first).
class HungXServer {
 public:
  HungXServer() {
    for (int display = 5000 + getpid() % 1000; display < 7000; ++display) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      char name[64];
      const int length = std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%d", display);
      std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
      const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                               static_cast<std::size_t>(length));
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd, 8) == 0) {
        fd_ = fd;
        char text[16];
        std::snprintf(text, sizeof text, ":%d", display);
        display_ = text;
        return;
      }
      close(fd);
    }
  }
  ~HungXServer() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

struct X11Windows_ : testing::Test {
  void SetUp() override {
    environment.set("XDG_SESSION_TYPE", std::nullopt);
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("DISPLAY", std::nullopt);
  }
  tests::passkey::ScopedEnvironment environment;
  X11Windows windows;
};

TEST_F(X11Windows_, AServerThatNeverAnswersMeansNoWindow) {
  HungXServer server;
  ASSERT_FALSE(server.display().empty());
  environment.set("DISPLAY", server.display());
  // The abandoned lookup is still connecting when the test process exits. Without this, libXau
  // writes the authority file name into a static buffer that its own exit handler frees, and
  // the sanitizer sees that write and free unordered.
  environment.set("XAUTHORITY", "/nonexistent/.Xauthority");
  EXPECT_EQ(windows.windowForHandle(0x400001), std::nullopt);
  // While that lookup still waits, later ones give up without waiting again.
  EXPECT_EQ(windows.windowForHandle(0x400002), std::nullopt);
}

TEST_F(X11Windows_, NoDisplayMeansNoWindow) {
  EXPECT_EQ(windows.windowForHandle(0x400001), std::nullopt);
  environment.set("DISPLAY", "");
  EXPECT_EQ(windows.windowForHandle(0x400001), std::nullopt);
}

TEST_F(X11Windows_, OnWaylandAnyNonZeroHandleIsTheHostsWindow) {
  HungXServer server;  // a DISPLAY that would hang shows no lookup is made
  struct Case {
    std::optional<std::string> sessionType;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> display;
    std::uint64_t handle;
    bool accepted;
  };
  for (const auto& [sessionType, waylandDisplay, display, handle, accepted] : std::vector<Case>{
           {"wayland", std::nullopt, server.display(), 0x400001, true},
           {std::nullopt, "wayland-0", std::nullopt, 0x1234567890abcdef, true},
           {std::nullopt, "wayland-0", "", 7, true},
           {"wayland", "wayland-0", std::nullopt, 0, false},
           {std::nullopt, "", std::nullopt, 0x400001, false},
           {"x11", std::nullopt, std::nullopt, 0x400001, false},
       }) {
    environment.set("XDG_SESSION_TYPE", sessionType);
    environment.set("WAYLAND_DISPLAY", waylandDisplay);
    environment.set("DISPLAY", display);
    const auto window = windows.windowForHandle(handle);
    EXPECT_EQ(window.has_value(), accepted) << handle;
    if (window) {
      EXPECT_EQ(window->window, handle);
    }
  }
}

}  // namespace
}  // namespace platform::linux_passkey

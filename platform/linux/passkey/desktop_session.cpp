/*
 * Tells from environment variables whether this is a Wayland session.
 */
#include "platform/linux/passkey/desktop_session.h"

#include <cstdlib>
#include <string_view>

namespace platform::linux_passkey {

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type != nullptr && std::string_view(type) == "wayland") return true;
  // With both displays set, only the session type above can make the answer true.
  return set("WAYLAND_DISPLAY") && !set("DISPLAY");
}

}  // namespace platform::linux_passkey

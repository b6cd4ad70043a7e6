#pragma once

namespace platform::linux_passkey {

// True on a Wayland session, where a host's window handle cannot be looked up and prompts
// cannot be attached to the host's window: WAYLAND_DISPLAY without a DISPLAY, or a session
// that says it is Wayland.
bool waylandSession();

}  // namespace platform::linux_passkey

#pragma once

#include "platform/passkey_window.h"

namespace platform::linux_passkey {

// Window handles are X11 window ids. A handle names a window when the X server of the
// display in DISPLAY knows it within a short deadline; without a display, or with a server
// that does not answer, there is no window. On a Wayland session any non-zero handle is
// taken as the host's window.
class X11Windows final : public passkey::Windows {
 public:
  std::optional<passkey::PresentationAnchor> windowForHandle(
      std::uint64_t nativeHandle) const override;
};

}  // namespace platform::linux_passkey

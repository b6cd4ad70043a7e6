#pragma once

#include "platform/passkey_window.h"

namespace platform::linux_passkey {

// Window handles are X11 window ids. A handle names a window when the X server of the
// display in DISPLAY knows it; without a display there is no window.
class X11Windows final : public passkey::Windows {
 public:
  std::optional<passkey::PresentationAnchor> windowForHandle(
      std::uint64_t nativeHandle) const override;
};

}  // namespace platform::linux_passkey

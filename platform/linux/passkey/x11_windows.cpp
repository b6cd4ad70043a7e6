#include "platform/linux/passkey/x11_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace platform::linux_passkey {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

}  // namespace

std::optional<passkey::PresentationAnchor> X11Windows::windowForHandle(
    std::uint64_t nativeHandle) const {
  if (nativeHandle == 0 || nativeHandle > std::numeric_limits<xcb_window_t>::max()) {
    return std::nullopt;
  }
  const auto window = static_cast<xcb_window_t>(nativeHandle);

  // Asking the server is the whole check: the id is never used as an address.
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) return std::nullopt;
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(connection.get(),
                                      xcb_get_window_attributes(connection.get(), window), &error),
      &std::free);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  return passkey::PresentationAnchor{.window = nativeHandle};
}

}  // namespace platform::linux_passkey

#include "platform/linux/passkey/x11_windows.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/passkey/desktop_session.h"

namespace platform::linux_passkey {

namespace {

// The JavaScript thread waits this long for the X server before taking the handle for no
// window: a hung or unreachable server must not hang the caller.
constexpr std::chrono::seconds lookupDeadline{1};

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// Connecting reads the X authority file name through libXau, which keeps it in a static
// buffer: two connects at once would race on it.
std::mutex connecting;

// Asking the server is the whole check: the id is never used as an address.
bool serverKnows(xcb_window_t window) {
  std::lock_guard one(connecting);
  std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) return false;
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
      xcb_get_window_attributes_reply(connection.get(),
                                      xcb_get_window_attributes(connection.get(), window), &error),
      &std::free);
  std::free(error);
  return reply != nullptr;
}

struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool known = false;
  bool abandoned = false;  // the caller stopped waiting
};

// Set while a lookup that missed its deadline still waits for the server: later lookups
// give up at once instead of piling up threads behind the same hung server.
std::atomic<bool> serverHung{false};

bool serverKnowsWithin(xcb_window_t window, std::chrono::seconds deadline) {
  if (serverHung.load()) return false;
  auto lookup = std::make_shared<Lookup>();
  std::thread asking([lookup, window] {
    const bool known = serverKnows(window);
    std::lock_guard lock(lookup->mutex);
    lookup->known = known;
    lookup->done = true;
    if (lookup->abandoned) serverHung.store(false);
    lookup->finished.notify_all();
  });
  std::unique_lock lock(lookup->mutex);
  if (lookup->finished.wait_for(lock, deadline, [&] { return lookup->done; })) {
    lock.unlock();
    asking.join();
    return lookup->known;
  }
  // The thread keeps only the shared lookup; it ends whenever the server answers or drops
  // the connection.
  lookup->abandoned = true;
  serverHung.store(true);
  lock.unlock();
  asking.detach();
  return false;
}

}  // namespace

std::optional<passkey::PresentationAnchor> X11Windows::windowForHandle(
    std::uint64_t nativeHandle) const {
  if (nativeHandle == 0) return std::nullopt;
  // Wayland hands out no global window ids to check: any handle stands for the host's
  // window, and prompts are shown as windows of their own.
  if (waylandSession()) return passkey::PresentationAnchor{.window = nativeHandle};
  if (nativeHandle > std::numeric_limits<xcb_window_t>::max()) return std::nullopt;
  if (!serverKnowsWithin(static_cast<xcb_window_t>(nativeHandle), lookupDeadline)) {
    return std::nullopt;
  }
  return passkey::PresentationAnchor{.window = nativeHandle};
}

}  // namespace platform::linux_passkey

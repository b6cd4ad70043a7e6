#pragma once

#include <fido.h>

#include <mutex>

namespace platform::linux_passkey {

// One opened security key. The request's own thread talks to the key; cancel() may come
// from any other thread and is ordered against close(), so it never reaches a closed
// device. Destroying it closes and frees the device.
class OpenedKey {
 public:
  explicit OpenedKey(fido_dev_t* openedDevice) : dev(openedDevice) {}
  ~OpenedKey();
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  fido_dev_t* device() const { return dev; }
  // Asks the key to stop waiting for a touch; does nothing once closed.
  void cancel();
  void close();

 private:
  std::mutex lock;
  fido_dev_t* dev;
  bool open = true;
};

}  // namespace platform::linux_passkey

/*
 * Shuts a key's device down in two steps, closing it at most once and freeing it only on
 * destruction.
 */
#include "platform/linux/passkey/opened_key.h"

namespace platform::linux_passkey {

OpenedKey::~OpenedKey() {
  close();
  fido_dev_free(&dev);
}

void OpenedKey::cancel() {
  std::lock_guard guard(lock);
  if (open) fido_dev_cancel(dev);
}

void OpenedKey::close() {
  std::lock_guard guard(lock);
  // True when the destructor follows an explicit close().
  if (!open) return;
  open = false;
  fido_dev_close(dev);
}

}  // namespace platform::linux_passkey

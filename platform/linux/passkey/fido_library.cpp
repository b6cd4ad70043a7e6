/*
 * Runs fido_init once however many authenticators are constructed; concurrent callers wait for it.
 */
#include "platform/linux/passkey/fido_library.h"

#include <fido.h>

#include <mutex>

namespace platform::linux_passkey {

void initialiseFido() {
  static std::once_flag once;
  std::call_once(once, [] { fido_init(FIDO_DISABLE_U2F_FALLBACK); });
}

}  // namespace platform::linux_passkey

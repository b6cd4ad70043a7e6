// The shipped module: the bridge over the Linux platform backends.
#include <cstdlib>
#include <mutex>

#include "passkey/bridge.h"
#include "passkey/services.h"
#include "platform/linux/passkey/elf_entitlements.h"
#include "platform/linux/passkey/linux_operating_system.h"
#include "platform/linux/passkey/virtual_authenticator.h"
#include "platform/linux/passkey/x11_windows.h"

namespace {

namespace lp = platform::linux_passkey;

// The backends live for the rest of the process: a ceremony may still be running on the
// authenticator's thread when the process exits.
lp::VirtualAuthenticator* authenticator = nullptr;

void installLinuxServices() {
  authenticator = new lp::VirtualAuthenticator();
  passkey::installServices({
      .operatingSystem = new lp::LinuxOperatingSystem(),
      .entitlements = new lp::ElfEntitlements(),
      .windows = new lp::X11Windows(),
      .authenticator = authenticator,
  });
  // Runs before the exit handlers of the runtime's crypto library, which were registered
  // before this module loaded.
  std::atexit([] { authenticator->stopAfterCurrentRequest(); });
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  static std::once_flag installed;
  std::call_once(installed, installLinuxServices);
  return passkey::registerModule(env, exports);
}

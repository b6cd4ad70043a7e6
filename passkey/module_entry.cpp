// The shipped module: the bridge over the Linux platform backends.
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "passkey/bridge.h"
#include "passkey/services.h"
#include "platform/linux/passkey/elf_entitlements.h"
#include "platform/linux/passkey/fido_authenticator.h"
#include "platform/linux/passkey/linux_operating_system.h"
#include "platform/linux/passkey/pinentry_prompts.h"
#include "platform/linux/passkey/usb_device_source.h"
#include "platform/linux/passkey/x11_windows.h"

namespace {

namespace lp = platform::linux_passkey;
using namespace std::chrono_literals;

// How long process exit waits for a request to stop on its key after cancelling it.
constexpr auto exitGrace = 2s;

// The backends live for the rest of the process: a request may still be running on its
// worker thread when the process exits.
lp::FidoAuthenticator* authenticator = nullptr;

void installLinuxServices() {
  auto* entitlements = new lp::ElfEntitlements();
  authenticator = new lp::FidoAuthenticator(
      *new lp::UsbDeviceSource(),
      [](auto anchor, auto deadline) {
        return std::make_unique<lp::PinentryPrompts>(anchor.window, deadline);
      },
      *entitlements);
  passkey::installServices({
      .operatingSystem = new lp::LinuxOperatingSystem(),
      .entitlements = entitlements,
      .windows = new lp::X11Windows(),
      .authenticator = authenticator,
  });
  // A request still waiting for a touch is cancelled on its key, so the key does not stay
  // blinking, and its worker's thread is waited for to its end, so no thread is inside the
  // crypto library libfido2 uses when that library's exit handlers run: they were
  // registered before this module loaded, so they run after this.
  std::atexit([] {
    authenticator->cancelAll();
    authenticator->waitForWorkers(exitGrace);
  });
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  static std::once_flag installed;
  std::call_once(installed, installLinuxServices);
  return passkey::registerModule(env, exports);
}

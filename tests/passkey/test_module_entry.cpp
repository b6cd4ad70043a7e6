// The test build of the module: the shipped bridge and Linux backends, with software
// security keys in place of the system's, a scripted authenticator in front of the real
// one, and one extra export to drive them.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "passkey/bridge.h"
#include "passkey/js_text.h"
#include "passkey/services.h"
#include "platform/linux/passkey/elf_entitlements.h"
#include "platform/linux/passkey/fido_authenticator.h"
#include "platform/linux/passkey/linux_operating_system.h"
#include "platform/linux/passkey/pinentry_prompts.h"
#include "platform/linux/passkey/x11_windows.h"
#include "tests/fakes/passkey/scripted_authenticator.h"
#include "tests/passkey/authenticator_control.h"
#include "tests/passkey/soft_key/soft_keys.h"

namespace {

namespace lp = platform::linux_passkey;
using namespace std::chrono_literals;

soft_key::SoftKeys* keys = nullptr;
lp::FidoAuthenticator* authenticator = nullptr;
fakes::passkey::ScriptedAuthenticator* scripted = nullptr;

void installTestServices() {
  keys = new soft_key::SoftKeys();
  // Longer than a node test may run: a request that is never cancelled hangs its test
  // until the test's own time limit fails it, instead of ending quietly on its own clock.
  auto* entitlements = new lp::ElfEntitlements();
  authenticator = new lp::FidoAuthenticator(
      *keys,
      [](auto anchor, auto deadline) {
        return std::make_unique<lp::PinentryPrompts>(anchor.window, deadline);
      },
      *entitlements, 10min);
  scripted = new fakes::passkey::ScriptedAuthenticator(authenticator);
  passkey::installServices({
      .operatingSystem = new lp::LinuxOperatingSystem(),
      .entitlements = entitlements,
      .windows = new lp::X11Windows(),
      .authenticator = scripted,
  });
  std::atexit([] {
    authenticator->cancelAll();
    authenticator->waitForWorkers(2s);
  });
}

// virtualAuthenticator(command, argumentJson?) -> answer as JSON text.
napi_value virtualAuthenticatorFn(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  const auto command = argc > 0 ? passkey::readString(env, argv[0]) : std::nullopt;
  const auto argument = argc > 1 ? passkey::readString(env, argv[1]) : std::nullopt;
  return passkey::napiString(
      env, passkey_testing::control(*scripted, *keys, command.value_or(""), argument.value_or("")));
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  static std::once_flag installed;
  std::call_once(installed, installTestServices);
  passkey::registerModule(env, exports);
  napi_value function = nullptr;
  napi_create_function(env, "virtualAuthenticator", NAPI_AUTO_LENGTH, virtualAuthenticatorFn,
                       nullptr, &function);
  napi_set_named_property(env, exports, "virtualAuthenticator", function);
  return exports;
}

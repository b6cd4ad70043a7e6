#include "passkey/bridge.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "passkey/availability.h"
#include "passkey/ceremony.h"
#include "passkey/js_text.h"
#include "passkey/result_text.h"
#include "passkey/services.h"

namespace passkey {

namespace {

namespace pp = platform::passkey;

// What one `assert` call needs to settle its promise from another thread.
struct Pending {
  explicit Pending(napi_deferred promiseDeferred) : deferred(promiseDeferred) {}

  const napi_deferred deferred;
  std::string result;

  // The runtime finalizes the thread-safe function when the environment is torn down,
  // which can happen while the ceremony is still running (worker termination, process
  // exit). The lock and flag keep the completion step off a finalized function.
  std::mutex tsfnLock;
  std::optional<napi_threadsafe_function> tsfn;
  bool tsfnFinalized = false;

  // The cleanup hook that cancels the ceremony if the environment goes away before the
  // promise settles. Only touched on the JavaScript thread.
  struct CeremonyWatch* watch = nullptr;
};

using PendingHold = std::shared_ptr<Pending>;

// What the environment's cleanup hook needs: the ceremony to cancel, and the call whose
// promise then never settles.
struct CeremonyWatch {
  std::weak_ptr<PasskeyCeremony> ceremony;
  std::weak_ptr<Pending> pending;
};

// Runs when the environment is torn down with the promise still open (a worker thread
// terminated, for example): nobody waits for the outcome, so the request stops on the key.
void cancelWhenEnvironmentEnds(void* arg) {
  std::unique_ptr<CeremonyWatch> watch(static_cast<CeremonyWatch*>(arg));
  if (const auto pending = watch->pending.lock()) pending->watch = nullptr;
  if (const auto ceremony = watch->ceremony.lock()) ceremony->cancel();
}

void watchEnvironment(napi_env env, const PendingHold& pending,
                      const std::shared_ptr<PasskeyCeremony>& ceremony) {
  auto* watch = new CeremonyWatch{ceremony, pending};
  if (napi_add_env_cleanup_hook(env, cancelWhenEnvironmentEnds, watch) != napi_ok) {
    delete watch;
    return;
  }
  pending->watch = watch;
}

void stopWatchingEnvironment(napi_env env, Pending& pending) {
  if (pending.watch == nullptr) return;
  napi_remove_env_cleanup_hook(env, cancelWhenEnvironmentEnds, pending.watch);
  delete pending.watch;
  pending.watch = nullptr;
}

// The ceremony in flight, process-wide. Cleared by the completion step on whichever
// thread delivers the outcome. Never destroyed, so a late completion at process exit
// still finds it.
std::atomic<std::shared_ptr<PasskeyCeremony>>& inflight =
    *new std::atomic<std::shared_ptr<PasskeyCeremony>>();

void settleOnJSThread(napi_env env, napi_value /*jsCallback*/, void* /*context*/, void* item) {
  std::unique_ptr<PendingHold> hold(static_cast<PendingHold*>(item));
  // A null environment means teardown: nothing can be settled, only the hold is dropped.
  if (env == nullptr || hold == nullptr) return;
  auto& pending = **hold;
  stopWatchingEnvironment(env, pending);
  napi_resolve_deferred(env, pending.deferred, napiString(env, pending.result));
}

void forgetThreadSafeFunction(napi_env /*env*/, void* finalizeData, void* /*hint*/) {
  std::unique_ptr<PendingHold> hold(static_cast<PendingHold*>(finalizeData));
  std::lock_guard lock((*hold)->tsfnLock);
  (*hold)->tsfnFinalized = true;
}

// The completion step: may run on any thread, exactly once per ceremony.
void complete(PendingHold pending, const std::string& resultText) {
  inflight.store(nullptr);
  pending->result = resultText;

  std::lock_guard lock(pending->tsfnLock);
  if (!pending->tsfn || pending->tsfnFinalized) return;
  auto* queued = new PendingHold(pending);
  if (napi_call_threadsafe_function(*pending->tsfn, queued, napi_tsfn_nonblocking) != napi_ok) {
    // The function is closing and has already given up this thread's use of it.
    delete queued;
    return;
  }
  napi_release_threadsafe_function(*pending->tsfn, napi_tsfn_release);
}

bool createThreadSafeFunction(napi_env env, const PendingHold& pending) {
  auto* finalizeHold = new PendingHold(pending);
  napi_threadsafe_function tsfn = nullptr;
  const auto status = napi_create_threadsafe_function(
      env, nullptr, nullptr, napiString(env, "larkspire-passkey"), 0, 1, finalizeHold,
      forgetThreadSafeFunction, nullptr, settleOnJSThread, &tsfn);
  if (status != napi_ok) {
    delete finalizeHold;
    return false;
  }
  std::lock_guard lock(pending->tsfnLock);
  pending->tsfn = tsfn;
  return true;
}

// Node-API takes any typed array or DataView for a Buffer (napi_is_buffer and
// napi_get_buffer_info alike); only an instance of Node's Buffer is a handle.
bool isNodeBuffer(napi_env env, napi_value value) {
  bool isBuffer = false;
  if (napi_is_buffer(env, value, &isBuffer) != napi_ok || !isBuffer) return false;
  napi_value global = nullptr;
  napi_value bufferClass = nullptr;
  bool isInstance = false;
  return napi_get_global(env, &global) == napi_ok &&
         napi_get_named_property(env, global, "Buffer", &bufferClass) == napi_ok &&
         napi_instanceof(env, value, bufferClass, &isInstance) == napi_ok && isInstance;
}

// The window named by the handle: a Buffer whose first 8 bytes hold the native handle.
std::optional<pp::PresentationAnchor> windowArgument(napi_env env, std::size_t argc,
                                                     napi_value handle) {
  if (argc < 2) return std::nullopt;
  if (!isNodeBuffer(env, handle)) return std::nullopt;
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_get_buffer_info(env, handle, &data, &length) != napi_ok) return std::nullopt;
  if (data == nullptr || length < 8) return std::nullopt;
  std::uint64_t nativeHandle = 0;
  std::memcpy(&nativeHandle, data, sizeof nativeHandle);
  return services().windows->windowForHandle(nativeHandle);
}

std::optional<nlohmann::json> optionsArgument(napi_env env, napi_value value) {
  const auto text = readString(env, value);
  if (!text) return std::nullopt;
  auto options = nlohmann::json::parse(*text, nullptr, false);
  if (!options.is_object()) return std::nullopt;
  return options;
}

napi_value isAvailableFn(napi_env env, napi_callback_info /*info*/) {
  napi_value result = nullptr;
  napi_get_boolean(env, available(), &result);
  return result;
}

napi_value assertFn(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);

  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  napi_create_promise(env, &deferred, &promise);
  if (deferred == nullptr) return promise;

  const auto resolveNow = [&](const Failure& row) {
    napi_resolve_deferred(env, deferred, napiString(env, failure(row)));
    return promise;
  };
  if (!available()) return resolveNow(failures::unsupported);
  if (inflight.load() != nullptr) return resolveNow(failures::busy);
  const auto window = windowArgument(env, argc, argv[0]);
  if (!window) return resolveNow(failures::noWindow);
  const auto options = optionsArgument(env, argv[1]);
  if (!options) return resolveNow(failures::invalidOptions);

  auto pending = std::make_shared<Pending>(deferred);
  auto ceremony = std::make_shared<PasskeyCeremony>(
      *window, [pending](const std::string& resultText) { complete(pending, resultText); });
  // Another environment's JavaScript thread may have started a ceremony since the check.
  std::shared_ptr<PasskeyCeremony> none;
  if (!inflight.compare_exchange_strong(none, ceremony)) return resolveNow(failures::busy);
  if (!createThreadSafeFunction(env, pending)) {
    // Nothing could deliver a later outcome, so the ceremony is not started.
    inflight.store(nullptr);
    return resolveNow(failures::threadSafeCallUnavailable);
  }
  watchEnvironment(env, pending, ceremony);
  ceremony->start(*options);
  return promise;
}

struct Export {
  const char* name;
  napi_callback callback;
};

constexpr Export exportTable[] = {
    {"isAvailable", isAvailableFn},
    {"assert", assertFn},
};

}  // namespace

napi_value registerModule(napi_env env, napi_value exports) {
  for (const auto& [name, callback] : exportTable) {
    napi_value function = nullptr;
    napi_create_function(env, name, std::strlen(name), callback, nullptr, &function);
    napi_set_named_property(env, exports, name, function);
  }
  return exports;
}

}  // namespace passkey

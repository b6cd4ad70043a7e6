#include "platform/linux/passkey/key_choice.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/linux/passkey/fido_outcome.h"

namespace platform::linux_passkey {

namespace pp = platform::passkey;
using namespace std::chrono_literals;

namespace {

// How often the list of keys is read again while the person is asked to connect one.
constexpr auto connectPollInterval = 250ms;
// How long one key is listened to for a touch before the next one is.
constexpr int touchListenMilliseconds = 100;

// udev gives a key's node its permissions a moment after the node appears, so a key just
// plugged in cannot be opened for that moment: a key counts as one this user may not open
// only once it has stayed so for this long.
constexpr auto unopenableSettleTime = 1500ms;

// Names of connected keys, once at least one is; empty when the wait ended without one.
std::variant<std::vector<std::string>, pp::AuthorizationError> connectedKeys(
    FidoDeviceSource& source, Prompts& prompts, RequestState& state,
    const std::string& relyingParty) {
  // Since when keys this user may not open have been seen, while they are. (Not an optional:
  // g++ 12 warns falsely that it may be read uninitialised.)
  bool unopenableSeen = false;
  Clock::time_point unopenableSince;
  // The key this user may not open, once one has stayed so past the settle time.
  const auto settledUnopenable =
      [&](const std::vector<UnopenableKey>& unopenable) -> std::optional<UnopenableKey> {
    if (unopenable.empty()) {
      unopenableSeen = false;
      return std::nullopt;
    }
    if (!unopenableSeen) {
      unopenableSeen = true;
      unopenableSince = Clock::now();
    }
    if (Clock::now() - unopenableSince < unopenableSettleTime) return std::nullopt;
    return unopenable.front();
  };
  const auto wait = [&] {
    const auto wakeUp = std::min(Clock::now() + connectPollInterval, state.deadline);
    return state.waitUntil(wakeUp) || Clock::now() >= state.deadline;
  };

  auto names = source.connected();
  // A key is there but this user may not use it: asking to connect one would not help.
  while (names.empty()) {
    const auto unopenable = source.unopenableKeys();
    if (unopenable.empty()) break;
    if (auto settled = settledUnopenable(unopenable)) return unopenableKeyError(*settled);
    if (wait()) return cancelledError();
    names = source.connected();
  }
  if (!names.empty()) return names;
  auto prompt = prompts.show("Connect your security key to sign in to " + relyingParty + ".",
                             [&state] { state.cancel(); });
  // Nobody can be asked to connect a key, so there is nothing to wait for.
  if (!prompt) return noCredentialsError();
  unopenableSeen = false;
  while (names.empty()) {
    if (wait()) return cancelledError();
    names = source.connected();
    if (names.empty()) {
      if (auto settled = settledUnopenable(source.unopenableKeys())) {
        return unopenableKeyError(*settled);
      }
    }
  }
  prompt->close();
  return names;
}

// The key among several that the person touches first; the others are cancelled.
std::variant<KeyChoice, pp::AuthorizationError> touchedKey(std::vector<KeyChoice> keys,
                                                           Prompts& prompts, RequestState& state,
                                                           const std::string& notice) {
  int lastResult = FIDO_ERR_INTERNAL;
  std::erase_if(keys, [&](const KeyChoice& choice) {
    lastResult = fido_dev_get_touch_begin(choice.key->device());
    return lastResult != FIDO_OK;
  });
  auto prompt = prompts.show(notice + "Touch the security key you want to use.",
                             [&state] { state.cancel(); });
  const auto stopAll = [&] {
    for (const auto& choice : keys) choice.key->cancel();
  };
  while (!keys.empty()) {
    if (state.cancelled() || Clock::now() >= state.deadline) {
      stopAll();
      return cancelledError();
    }
    for (auto it = keys.begin(); it != keys.end();) {
      int touched = 0;
      const int result =
          fido_dev_get_touch_status(it->key->device(), &touched, touchListenMilliseconds);
      if (result != FIDO_OK) {
        lastResult = result;
        it = keys.erase(it);
        continue;
      }
      if (touched != 0) {
        auto chosen = std::move(*it);
        chosen.amongSeveral = true;
        keys.erase(it);
        stopAll();
        if (prompt) prompt->close();
        return chosen;
      }
      ++it;
    }
  }
  return errorForFidoResult(lastResult);
}

}  // namespace

std::variant<KeyChoice, pp::AuthorizationError> chooseKey(FidoDeviceSource& source,
                                                          Prompts& prompts, RequestState& state,
                                                          const std::string& relyingParty,
                                                          const std::vector<std::string>& refused,
                                                          const SilentProbe& holdsCredential,
                                                          const std::string& notice) {
  auto connected = connectedKeys(source, prompts, state, relyingParty);
  if (auto* error = std::get_if<pp::AuthorizationError>(&connected)) return *error;
  if (state.cancelled()) return cancelledError();
  auto names = std::get<std::vector<std::string>>(std::move(connected));
  std::erase_if(names, [&](const std::string& name) {
    return std::find(refused.begin(), refused.end(), name) != refused.end();
  });
  // Every key there has been tried and holds nothing for the site.
  if (names.empty()) return noCredentialsError();
  std::vector<KeyChoice> keys;
  for (const auto& name : names) {
    if (fido_dev_t* device = source.open(name)) {
      keys.push_back({std::make_shared<OpenedKey>(device), name, false});
      state.track(keys.back().key);
    }
  }
  if (keys.empty()) {
    return failedError(
        "The security key couldn't be opened. Unplug it, plug it in again and retry.");
  }
  if (keys.size() == 1) return keys.front();
  // Keys that hold a credential of the request, found without the person: one of them is
  // the key to use, with no touch spent on the others.
  if (holdsCredential) {
    std::vector<KeyChoice> holders;
    for (const auto& choice : keys) {
      if (state.cancelled()) return cancelledError();
      if (holdsCredential(*choice.key)) holders.push_back(choice);
    }
    if (holders.size() == 1) return holders.front();
    if (!holders.empty()) keys = std::move(holders);
  }
  return touchedKey(std::move(keys), prompts, state, notice);
}

}  // namespace platform::linux_passkey

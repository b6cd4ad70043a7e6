#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/passkey/fido_device_source.h"
#include "platform/linux/passkey/opened_key.h"
#include "platform/linux/passkey/prompts.h"
#include "platform/linux/passkey/request_state.h"
#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// The key a request runs on, opened and tracked by `state`.
struct KeyChoice {
  std::shared_ptr<OpenedKey> key;
  std::string name;
  // The person chose it among several keys, so others are left to try.
  bool amongSeveral = false;
};

// Whether a key holds a credential of the request, asked without the person.
using SilentProbe = std::function<bool(OpenedKey&)>;

// The key a request runs on, of those connected that are not in `refused`: the only one;
// among several, the only one that `holdsCredential` (when given) answers yes for, else the
// one the person touches, of those that answer yes or, when none does, of all; or, with
// none connected, the first one connected while a prompt asks for it. `notice`, when not
// empty, is shown before the request to touch a key. An error when the person dismisses
// that prompt, the request's deadline passes, no prompt can be shown (no credentials then),
// a key is connected that this user cannot open, every connected key is refused (no
// credentials), or no key can be opened.
std::variant<KeyChoice, passkey::AuthorizationError> chooseKey(
    FidoDeviceSource& source, Prompts& prompts, RequestState& state,
    const std::string& relyingParty, const std::vector<std::string>& refused,
    const SilentProbe& holdsCredential, const std::string& notice);

}  // namespace platform::linux_passkey

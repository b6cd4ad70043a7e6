#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/linux/passkey/fido_device_source.h"
#include "platform/linux/passkey/opened_key.h"
#include "platform/linux/passkey/prompts.h"
#include "platform/linux/passkey/request_state.h"
#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// The key a request runs on, opened and tracked by `state`: the only key connected; the
// one the person touches when several are; or, with none connected, the first one
// connected while a prompt asks for it. An error when the person dismisses that prompt,
// the request's deadline passes, no prompt can be shown (no credentials then), a key is
// connected that this user cannot open, or no key can be opened.
std::variant<std::shared_ptr<OpenedKey>, passkey::AuthorizationError> chooseKey(
    FidoDeviceSource& source, Prompts& prompts, RequestState& state,
    const std::string& relyingParty);

}  // namespace platform::linux_passkey

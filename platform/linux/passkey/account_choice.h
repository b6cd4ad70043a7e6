#pragma once

#include <fido.h>

#include <cstddef>
#include <string>
#include <variant>

#include "platform/linux/passkey/prompts.h"
#include "platform/linux/passkey/request_state.h"
#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// Which of the accounts in a key's answer signs in, as the person chooses it: each account
// is offered in turn ("Sign in" or "Another account", going round after the last), and
// dismissing the question cancels the request. One account is taken without asking, and
// so is the first when no prompt can be shown at all.
std::variant<std::size_t, passkey::AuthorizationError> chooseAccount(
    const fido_assert_t* assertion, Prompts& prompts, const RequestState& state,
    const std::string& relyingParty);

}  // namespace platform::linux_passkey

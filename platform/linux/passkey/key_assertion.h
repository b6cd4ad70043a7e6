#pragma once

#include <string>

#include "platform/linux/passkey/fido_outcome.h"
#include "platform/linux/passkey/opened_key.h"
#include "platform/linux/passkey/prompts.h"
#include "platform/linux/passkey/request_state.h"

namespace platform::linux_passkey {

// Runs the assertion on one opened key over client data that names `origin`: verifies the
// person as the request prefers (the key's built-in verification, else its PIN, asked for
// up to three times), shows a prompt to touch the key while it waits, and reads the
// assertion back, letting the person choose when the key answers with several accounts.
// `notice`, when not empty, is shown before the request to touch the key.
Outcome assertOnKey(OpenedKey& key, const passkey::AssertionRequest& request,
                    const std::string& origin, Prompts& prompts, RequestState& state,
                    const std::string& notice);

// Whether the key holds a credential of the request's allow list, asked without the person
// (no user presence, no PIN). False when the request has no allow list.
bool holdsListedCredential(OpenedKey& key, const passkey::AssertionRequest& request,
                           const std::string& origin, const RequestState& state);

}  // namespace platform::linux_passkey

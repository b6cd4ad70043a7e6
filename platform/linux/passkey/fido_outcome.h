#pragma once

#include <string>
#include <variant>

#include "platform/linux/passkey/hidraw_devices.h"
#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// What one request ends with: an assertion or an error for the delegate.
using Outcome = std::variant<passkey::Authorization, passkey::AuthorizationError>;

// The person dismissed a prompt, the key refused or timed out, or our own deadline passed.
passkey::AuthorizationError cancelledError();
// No credential of the relying party is on the key, or no key could be asked at all.
passkey::AuthorizationError noCredentialsError();
// The relying party is none of the host's web-credentials domains nor a parent of one. The
// description carries the phrase by which the logic tells this refusal apart.
passkey::AuthorizationError notAssociatedError();
// A key is connected that this user cannot open.
passkey::AuthorizationError unopenableKeyError(const UnopenableKey& key);
// A PIN is needed but no pinentry could be started to ask for it.
passkey::AuthorizationError noPinPromptError();
// Anything else, with a sentence that tells the person what to do.
passkey::AuthorizationError failedError(std::string sentence);

// The error for a libfido2 result other than FIDO_OK.
passkey::AuthorizationError errorForFidoResult(int result);

}  // namespace platform::linux_passkey

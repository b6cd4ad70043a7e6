#pragma once

#include <string>

#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// The client data a security key signs over (by its hash): type "webauthn.get", the
// challenge, `origin`, crossOrigin false, as compact JSON.
passkey::Bytes clientDataJSON(const passkey::AssertionRequest& request, const std::string& origin);

}  // namespace platform::linux_passkey

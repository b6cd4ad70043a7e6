#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/passkey_authenticator.h"

namespace passkey {

// The assertion request an options object asks for, or nothing when its "challenge" is
// absent, not a string, or not base64url. Keys other than "challenge", "rpId",
// "allowCredentials" and "userVerification" are ignored.
std::optional<platform::passkey::AssertionRequest> assertionRequest(const nlohmann::json& options);

}  // namespace passkey

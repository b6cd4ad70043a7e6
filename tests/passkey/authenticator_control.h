#pragma once

#include <string>
#include <string_view>

#include "tests/fakes/passkey/scripted_authenticator.h"
#include "tests/passkey/soft_key/soft_keys.h"

namespace passkey_testing {

// Runs one command of the test module's extra export and returns its answer as JSON text:
//   "addKey" {"pin", "uv", "touch", "credentials": [{"rpId", "userHandle", "discoverable",
//            "userName", "displayName"}], "omitsSoleAllowedId", ...}
//            -> {"key", "credentials": [{"credentialId", "publicKey"}], "omitsSoleAllowedId"}
//            (base64url, SPKI DER): attaches a software security key (see SoftKeys::add)
//   "removeKeys"                        -> true (detaches every key)
//   "touches" {"key"}                   -> how many touches that key has given
//   "script" {"error": {"domain", "code", "description"}} | {"otherCredential": true}
//            | {"neverComplete": true}  -> true
//   "pause", "resume"                   -> true (hold back or let go every outcome)
//   "lastRequest"                       -> {"challenge", "rpId", "allowCredentials" (array
//                                          or null), "userVerification", "anchor"} or null
//   "liveCeremonies"                    -> the number of performed requests still alive
// An unknown command or a malformed argument answers {"invalid": <command>}.
std::string control(fakes::passkey::ScriptedAuthenticator& scripted, soft_key::SoftKeys& keys,
                    std::string_view command, std::string_view argument);

}  // namespace passkey_testing

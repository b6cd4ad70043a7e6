/*
 * Builds the client data JSON for a passkey assertion as bytes.
 */
#include "platform/linux/passkey/client_data.h"

#include <nlohmann/json.hpp>

#include "platform/base64url.h"

namespace platform::linux_passkey {

passkey::Bytes clientDataJSON(const passkey::AssertionRequest& request, const std::string& origin) {
  const auto text =
      nlohmann::ordered_json{
          {"type", "webauthn.get"},
          {"challenge", ::platform::base64urlEncode(request.challenge)},
          {"origin", origin},
          {"crossOrigin", false},
      }
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return {text.begin(), text.end()};
}

}  // namespace platform::linux_passkey

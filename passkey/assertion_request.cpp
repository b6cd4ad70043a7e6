/*
 * Builds an authenticator request from a parsed options object. Only an unusable challenge makes
 * the build fail; the other members fall back to a default or to nothing. `member` gives null for
 * an absent key and the readers accept null, so absent and wrongly typed values take the same
 * path.
 */
#include "passkey/assertion_request.h"

#include <algorithm>

#include "passkey/web_credentials_domain.h"
#include "platform/base64url.h"

namespace passkey {

namespace pp = platform::passkey;

namespace {

// The pointer refers into `object` and is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::vector<std::uint8_t>> decodedString(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return platform::base64urlDecode(value->get_ref<const std::string&>());
}

// Only an array of objects sets a list; entries whose "id" is unusable are skipped.
std::optional<std::vector<pp::Bytes>> allowedCredentials(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  // One entry that is not an object discards the whole list, not just that entry.
  if (!std::all_of(value->begin(), value->end(), [](const auto& e) { return e.is_object(); })) {
    return std::nullopt;
  }
  std::vector<pp::Bytes> ids;
  for (const auto& entry : *value) {
    // [{"id": 5}, {"id": "AQID"}] yields one id, the bytes 1, 2, 3. If no id is usable the list is
    // empty, which differs from no list at all.
    if (auto id = decodedString(member(entry, "id"))) ids.push_back(std::move(*id));
  }
  return ids;
}

pp::UserVerificationPreference userVerification(const nlohmann::json* value) {
  if (value != nullptr && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (text == "required") return pp::UserVerificationPreference::required;
    if (text == "discouraged") return pp::UserVerificationPreference::discouraged;
  }
  // Also reached for unknown words and other letter case, such as "Required".
  return pp::UserVerificationPreference::preferred;
}

}  // namespace

std::optional<pp::AssertionRequest> assertionRequest(const nlohmann::json& options) {
  auto challenge = decodedString(member(options, "challenge"));
  if (!challenge) return std::nullopt;

  const auto* rpId = member(options, "rpId");
  return pp::AssertionRequest{
      .relyingPartyIdentifier = rpId != nullptr && rpId->is_string()
                                    ? rpId->get<std::string>()
                                    : std::string(webCredentialsDomain),
      .challenge = std::move(*challenge),
      .allowedCredentials = allowedCredentials(member(options, "allowCredentials")),
      .userVerificationPreference = userVerification(member(options, "userVerification")),
  };
}

}  // namespace passkey

/*
 * Translates the authenticator's outcome, a credential or an error, into the result text that goes
 * back to JavaScript. Binary fields are base64url encoded because JSON cannot carry raw bytes.
 * Errors are sorted from the most specific test to a general failure that keeps the system's
 * description.
 */
#include "passkey/authorization_result.h"

#include <algorithm>

#include "passkey/result_text.h"
#include "platform/base64url.h"

namespace passkey {

namespace pp = platform::passkey;

std::string resultForAuthorization(const pp::Authorization& authorization) {
  const auto* assertion =
      std::get_if<pp::PlatformPublicKeyCredentialAssertion>(&authorization.credential);
  if (assertion == nullptr) return failure(failures::unexpectedCredential);

  nlohmann::json response = {
      {"clientDataJSON", platform::base64urlEncode(assertion->rawClientDataJSON)},
      {"authenticatorData", platform::base64urlEncode(assertion->rawAuthenticatorData)},
      {"signature", platform::base64urlEncode(assertion->signature)},
  };
  // An absent and an empty user ID are treated alike: the "userHandle" key is left out.
  if (assertion->userID && !assertion->userID->empty()) {
    response["userHandle"] = platform::base64urlEncode(*assertion->userID);
  }
  const auto id = platform::base64urlEncode(assertion->credentialID);
  // Two levels share the name "response": the outer one holds the credential, the inner one the
  // encoded data built above.
  return json({{"response",
                {{"id", id},
                 {"rawId", id},
                 {"type", "public-key"},
                 {"authenticatorAttachment", "cross-platform"},
                 {"clientExtensionResults", nlohmann::json::object()},
                 {"response", response}}}});
}

std::string resultForError(const pp::AuthorizationError& error) {
  // The code is compared together with its domain, since the same number could mean something else
  // in another domain.
  if (error.domain == pp::authorizationErrorDomain &&
      error.code == pp::authorizationErrorCanceled) {
    return failure(failures::cancelled);
  }
  std::string lowered = error.localizedDescription;
  // Both phrases are ASCII, so ASCII folding is enough and no locale can change it.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (lowered.find("no credentials") != std::string::npos) return failure(failures::noCredential);
  if (lowered.find("is not associated with domain") != std::string::npos) {
    return failure(failures::domainNotApproved);
  }
  // Passes on the original description; the lowered copy serves only for matching.
  return failure("failed", error.localizedDescription);
}

}  // namespace passkey

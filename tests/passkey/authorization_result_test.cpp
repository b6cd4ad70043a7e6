/*
 * Checks the JSON text made from the end of a ceremony, whether a credential or an error. One
 * helper builds a small assertion that the success cases adjust, and a table runs errors through
 * the mapping to a code and a message. Most texts are parsed before they are compared, so key
 * order and spacing don't matter there.
 */
#include "passkey/authorization_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace passkey {
namespace {

namespace pp = platform::passkey;

// The bytes are picked to show the URL alphabet: fb ff 01 encodes to "-_8B" and fb ef to "--8",
// where standard base64 would write + and /.
pp::PlatformPublicKeyCredentialAssertion assertion() {
  return {.credentialID = {0xfb, 0xff, 0x01},
          .rawClientDataJSON = {'{', '}'},
          .rawAuthenticatorData = {0xfb, 0xef},
          .signature = {0x30, 0x06},
          .userID = std::nullopt};
}

TEST(ResultForAuthorization, WritesTheCredentialObject) {
  auto credential = assertion();
  credential.userID = pp::Bytes{0x07};
  const auto parsed = nlohmann::json::parse(resultForAuthorization({credential}));
  // A single top-level key means that no "error" stands beside the response.
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed["response"], nlohmann::json::parse(R"({
    "id": "-_8B", "rawId": "-_8B", "type": "public-key", "authenticatorAttachment": "cross-platform",
    "clientExtensionResults": {},
    "response": {"clientDataJSON": "e30", "authenticatorData": "--8", "signature": "MAY",
                 "userHandle": "Bw"}})"));
}

TEST(ResultForAuthorization, WritesUserHandleOnlyForAtLeastOneByte) {
  // A missing handle and one of zero bytes must look the same in the output: the key is left out,
  // not written as an empty string.
  for (const auto& userID : {std::optional<pp::Bytes>{}, std::optional<pp::Bytes>{pp::Bytes{}}}) {
    auto credential = assertion();
    credential.userID = userID;
    const auto response = nlohmann::json::parse(resultForAuthorization({credential}))["response"];
    // The three left are the client data, the authenticator data and the signature.
    EXPECT_EQ(response["response"].size(), 3u);
    EXPECT_FALSE(response["response"].contains("userHandle"));
  }
}

TEST(ResultForAuthorization, RefusesAnotherKindOfCredential) {
  EXPECT_EQ(resultForAuthorization({pp::OtherCredential{}}),
            R"({"error":{"code":"failed","message":"Unexpected credential type."}})");
}

TEST(ResultForError, MapsByDomainCodeThenDescription) {
  const std::string domain(pp::authorizationErrorDomain);
  struct Case {
    pp::AuthorizationError error;
    std::string code;
    std::string message;
  };
  // The rows pin the order of the checks. Code 1001 in the authorization domain is a cancellation
  // whatever the text says, but the same code in another domain isn't. Next comes "no credentials"
  // anywhere in the description, in any letter case and domain, and it wins over "not associated
  // with domain". Whatever is left fails with its own description; "nocredentials" lacks the space
  // and lands there.
  const Case cases[] = {
      {{domain, 1001, "whatever"}, "cancelled", "Cancelled. Nothing was changed."},
      {{domain, 1001, "No credentials available"}, "cancelled", "Cancelled. Nothing was changed."},
      {{"OtherDomain", 1001, "Cancelled by user"}, "failed", "Cancelled by user"},
      {{"OtherDomain", 1001, "no credentials here"},
       "no_credential",
       "No passkey for Larkspire on this Mac."},
      {{domain, 1004, "NO CREDENTIALS AVAILABLE"},
       "no_credential",
       "No passkey for Larkspire on this Mac."},
      {{domain, 1004, "There are No Credentials."},
       "no_credential",
       "No passkey for Larkspire on this Mac."},
      {{domain, 1004, "App Is Not Associated With Domain x"},
       "unsupported",
       "This Mac hasn't approved Larkspire for passkeys yet."},
      {{domain, 1004, "is not associated with domain, and no credentials"},
       "no_credential",
       "No passkey for Larkspire on this Mac."},
      {{domain, 1000, "Something Else Went WRONG."}, "failed", "Something Else Went WRONG."},
      {{domain, 1004, "nocredentials"}, "failed", "nocredentials"},
  };
  for (const auto& c : cases) {
    const auto parsed = nlohmann::json::parse(resultForError(c.error));
    // A message passed through must keep its letter case, although the matching ignores it.
    EXPECT_EQ(parsed, (nlohmann::json{{"error", {{"code", c.code}, {"message", c.message}}}}))
        << c.error.domain << " " << c.error.code << " " << c.error.localizedDescription;
  }
}

}  // namespace
}  // namespace passkey

/*
 * Provisions credentials in a VirtualAuthenticator, runs assertion requests through its controller
 * and checks the answers with OpenSSL. perform turns the delegate's callbacks into one Outcome,
 * either an authorization or an error, and the tests unpack it with std::get, which throws and so
 * fails the test when the other kind arrived. request supplies a basic request without an allow
 * list, which a test can narrow before performing it.
 */
#include "platform/linux/passkey/virtual_authenticator.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <future>
#include <nlohmann/json.hpp>

namespace platform::linux_passkey {
namespace {

namespace pp = platform::passkey;

using Outcome = std::variant<pp::Authorization, pp::AuthorizationError>;

// Receives the one outcome of a request.
class Delegate final : public pp::AuthorizationControllerDelegate {
 public:
  // A promise takes one value, so a second callback of either kind would make set_value throw.
  void authorizationControllerDidCompleteWithAuthorization(const pp::Authorization& a) override {
    outcome.set_value(a);
  }
  void authorizationControllerDidCompleteWithError(const pp::AuthorizationError& e) override {
    outcome.set_value(e);
  }
  std::promise<Outcome> outcome;
};

Outcome perform(VirtualAuthenticator& authenticator, pp::AssertionRequest request) {
  const auto delegate = std::make_shared<Delegate>();
  // The future is taken and the delegate set before the request starts, so an answer that comes at
  // once, on this thread or another, is not lost.
  auto result = delegate->outcome.get_future();
  const auto controller = authenticator.authorizationController(std::move(request));
  controller->setDelegate(delegate);
  controller->performRequests();
  EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return result.get();
}

pp::Bytes sha256(const pp::Bytes& data) {
  pp::Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

bool verifies(const pp::Bytes& spki, const pp::Bytes& message, const pp::Bytes& signature) {
  // d2i_PUBKEY moves the pointer it is given, so it works on a copy.
  const unsigned char* in = spki.data();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &in, static_cast<long>(spki.size())), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  // The null check comes first: a public key that does not parse yields false instead of reaching
  // OpenSSL.
  return key &&
         EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

pp::AssertionRequest request(std::string rp, pp::UserVerificationPreference uv) {
  // These challenge bytes encode to "-_8A" in base64url, where ordinary base64 would give "+/8A",
  // so a mix-up of the two alphabets shows up in the client data.
  return {.relyingPartyIdentifier = std::move(rp),
          .challenge = {0xfb, 0xff, 0x00},
          .allowedCredentials = std::nullopt,
          .userVerificationPreference = uv};
}

TEST(VirtualAuthenticator, SignsAnAssertionOverAuthenticatorDataAndClientData) {
  VirtualAuthenticator authenticator;
  const auto credential = authenticator.provision("a.example", {9, 8});
  ASSERT_TRUE(credential);

  // Starting from 0 means the first counter must be at least 1. The variable lives outside the
  // loop because the second assertion, from the same authenticator, has to count higher than the
  // first.
  std::uint32_t previousCount = 0;
  for (const auto uv :
       {pp::UserVerificationPreference::required, pp::UserVerificationPreference::discouraged}) {
    const auto outcome = perform(authenticator, request("a.example", uv));
    const auto& assertion = std::get<pp::PlatformPublicKeyCredentialAssertion>(
        std::get<pp::Authorization>(outcome).credential);
    EXPECT_EQ(assertion.credentialID, credential->credentialID);
    EXPECT_EQ(assertion.userID, (pp::Bytes{9, 8}));

    const auto clientData = nlohmann::json::parse(assertion.rawClientDataJSON);
    EXPECT_EQ(clientData["type"], "webauthn.get");
    // The three challenge bytes from request(), in base64url; three bytes fill four characters, so
    // no padding arises.
    EXPECT_EQ(clientData["challenge"], "-_8A");
    EXPECT_EQ(clientData["origin"], "https://a.example");

    const auto& authData = assertion.rawAuthenticatorData;
    // 32 bytes of relying party hash, one flags byte and four counter bytes. Stopping here on a
    // mismatch protects the fixed indexes below.
    ASSERT_EQ(authData.size(), 37u);
    const pp::Bytes rp{'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
    EXPECT_EQ(pp::Bytes(authData.begin(), authData.begin() + 32), sha256(rp));
    const bool verified = uv != pp::UserVerificationPreference::discouraged;
    // A required verification gives 0x05, present and verified; a discouraged one gives 0x01,
    // present alone.
    EXPECT_EQ(authData[32], verified ? 0x05 : 0x01);
    // The counter is big-endian: bytes 0, 0, 1, 2 would read as 258.
    const std::uint32_t count = (std::uint32_t{authData[33]} << 24) | (authData[34] << 16) |
                                (authData[35] << 8) | authData[36];
    EXPECT_GT(count, previousCount);
    previousCount = count;

    // The signature covers the raw authenticator data followed by the SHA-256 of the client data
    // JSON exactly as returned, so the hash is taken over the raw bytes and not over the parsed
    // object.
    auto message = authData;
    const auto clientDataHash = sha256(assertion.rawClientDataJSON);
    message.insert(message.end(), clientDataHash.begin(), clientDataHash.end());
    EXPECT_TRUE(verifies(credential->publicKey, message, assertion.signature));
    // Flipping one bit of the relying party hash must break the signature, which also shows that
    // verifies does not accept just anything.
    message[0] ^= 1;
    EXPECT_FALSE(verifies(credential->publicKey, message, assertion.signature));
  }
}

TEST(VirtualAuthenticator, ChoosesOnlyAllowedCredentialsOfTheRelyingParty) {
  VirtualAuthenticator authenticator;
  const auto first = authenticator.provision("a.example", {});
  const auto second = authenticator.provision("a.example", {});
  ASSERT_TRUE(first && second);

  // Both credentials belong to a.example, so without the allow list either would fit. Naming the
  // second catches code that takes the first match and ignores the list.
  auto onlySecond = request("a.example", pp::UserVerificationPreference::preferred);
  onlySecond.allowedCredentials = std::vector<pp::Bytes>{second->credentialID};
  EXPECT_EQ(std::get<pp::PlatformPublicKeyCredentialAssertion>(
                std::get<pp::Authorization>(perform(authenticator, onlySecond)).credential)
                .credentialID,
            second->credentialID);

  auto unknown = onlySecond;
  unknown.allowedCredentials = std::vector<pp::Bytes>{{1, 2, 3}};
  // Two ways to find nothing: an allowed id that matches no credential of a.example, and a relying
  // party that has none, asked without an allow list. Both must end in the same kind of error.
  for (const auto& r : {unknown, request("b.example", pp::UserVerificationPreference::preferred)}) {
    const auto error = std::get<pp::AuthorizationError>(perform(authenticator, r));
    EXPECT_EQ(error.domain, pp::authorizationErrorDomain);
    EXPECT_NE(error.localizedDescription.find("No credentials"), std::string::npos);
  }
}

TEST(VirtualAuthenticator, WithoutCredentialsAnswersNoCredentials) {
  VirtualAuthenticator authenticator;
  const auto error = std::get<pp::AuthorizationError>(
      perform(authenticator, request("a.example", pp::UserVerificationPreference::preferred)));
  // Compares the whole message, where the test above looks for its opening words, so a change of
  // wording has to be made here too.
  EXPECT_EQ(error.localizedDescription, "No credentials available for login.");
}

}  // namespace
}  // namespace platform::linux_passkey

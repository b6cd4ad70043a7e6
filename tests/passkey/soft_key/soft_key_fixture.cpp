/*
 * Adds software keys, opens them through libfido2, requests assertions and checks the answers with
 * OpenSSL. A test adds a key, opens it by the number that came back, passes the device to
 * getAssertion and hands the assertion to expectValidAssertion. The last two share clientDataHash:
 * one sends it to the key, the other appends it to the signed message, so both must use the same
 * bytes for a signature to verify.
 */
#include "tests/passkey/soft_key/soft_key_fixture.h"

#include <cbor.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "platform/base64url.h"

namespace soft_key::testing {

// Closing has to come first because it still needs the handle that fido_dev_free releases.
// unique_ptr skips the deleter for a null pointer, so a failed open never gets here.
void DeviceClose::operator()(fido_dev_t* device) const {
  fido_dev_close(device);
  fido_dev_free(&device);
}

AddedKey SoftKeyTest::add(const nlohmann::json& options) {
  const nlohmann::json answer = keys_.add(options);
  AddedKey added{answer.at("key").get<int>(), {}, {}};
  // Ids and public keys are pushed in step, so the same index in both vectors names the same
  // credential.
  for (const auto& credential : answer.at("credentials")) {
    added.credentialIds.push_back(
        platform::base64urlDecode(credential.at("credentialId").get<std::string>()).value());
    added.publicKeys.push_back(
        platform::base64urlDecode(credential.at("publicKey").get<std::string>()).value());
  }
  return added;
}

Device SoftKeyTest::open(int number) {
  // The name has to match the one SoftKeys registers: key 3 is opened as "soft-key:3".
  Device device(keys_.open("soft-key:" + std::to_string(number)));
  EXPECT_NE(device, nullptr);
  return device;
}

// Computed on first use and then kept for the life of the process, so references and iterators
// from separate calls belong to one vector.
const std::vector<std::uint8_t>& SoftKeyTest::clientDataHash() {
  static const std::vector<std::uint8_t> hash = [] {
    const std::string clientData = R"({"type":"webauthn.get","challenge":"c2lnbi1pbg"})";
    std::vector<std::uint8_t> out(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(clientData.data()), clientData.size(),
           out.data());
    return out;
  }();
  return hash;
}

// The status is returned rather than checked, because some tests expect a refusal. The assertion
// comes back with it in either case.
AssertResult SoftKeyTest::getAssertion(fido_dev_t* device, const AssertRequest& request) {
  Assertion assertion(fido_assert_new());
  EXPECT_EQ(fido_assert_set_rp(assertion.get(), request.rpId.c_str()), FIDO_OK);
  EXPECT_EQ(fido_assert_set_clientdata_hash(assertion.get(), clientDataHash().data(),
                                            clientDataHash().size()),
            FIDO_OK);
  for (const auto& id : request.allowed) {
    EXPECT_EQ(fido_assert_allow_cred(assertion.get(), id.data(), id.size()), FIDO_OK);
  }
  EXPECT_EQ(fido_assert_set_up(assertion.get(), FIDO_OPT_TRUE), FIDO_OK);
  EXPECT_EQ(fido_assert_set_uv(assertion.get(), request.uv), FIDO_OK);
  const int status = fido_dev_get_assert(device, assertion.get(), request.pin);
  return {status, std::move(assertion)};
}

std::vector<std::uint8_t> bytes(const unsigned char* data, size_t length) {
  return std::vector<std::uint8_t>(data, data + length);
}

// Unwraps the CBOR byte string. Input that does not parse, or is another CBOR type, gives an empty
// vector, which the size check in expectValidAssertion then reports.
std::vector<std::uint8_t> authenticatorData(const fido_assert_t* assertion, size_t index) {
  cbor_load_result result{};
  cbor_item_t* item = cbor_load(fido_assert_authdata_ptr(assertion, index),
                                fido_assert_authdata_len(assertion, index), &result);
  EXPECT_NE(item, nullptr);
  if (item == nullptr) return {};
  std::vector<std::uint8_t> raw;
  if (cbor_isa_bytestring(item)) {
    raw = bytes(cbor_bytestring_handle(item), cbor_bytestring_length(item));
  }
  // The byte string's handle points into the item, so the bytes are copied out before the item is
  // released.
  cbor_decref(&item);
  return raw;
}

void expectValidAssertion(const fido_assert_t* assertion, size_t index,
                          const std::vector<std::uint8_t>& publicKey, const std::string& rpId,
                          std::uint8_t flags) {
  const auto authData = authenticatorData(assertion, index);
  // 37 bytes are the 32-byte rpId hash, one flags byte and a 4-byte counter, with no extension
  // data. The check is an ASSERT because the lines below index into the buffer.
  ASSERT_EQ(authData.size(), 37u);
  std::vector<std::uint8_t> rpIdHash(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(rpId.data()), rpId.size(), rpIdHash.data());
  EXPECT_EQ(std::vector<std::uint8_t>(authData.begin(), authData.begin() + 32), rpIdHash);
  EXPECT_EQ(authData[32], flags);

  // The signed message is the 37 bytes of authenticator data followed by the 32-byte hash, 69
  // bytes in all.
  std::vector<std::uint8_t> signedData(authData);
  signedData.insert(signedData.end(), SoftKeyTest::clientDataHash().begin(),
                    SoftKeyTest::clientDataHash().end());
  // d2i_PUBKEY advances the pointer it is given, so it gets a separate variable.
  const unsigned char* der = publicKey.data();
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &der, static_cast<long>(publicKey.size()));
  ASSERT_NE(key, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // EXPECT rather than ASSERT from here on, so that a failed check still reaches the frees below.
  EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key), 1);
  EXPECT_EQ(
      EVP_DigestVerify(ctx, fido_assert_sig_ptr(assertion, index),
                       fido_assert_sig_len(assertion, index), signedData.data(), signedData.size()),
      1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
}

}  // namespace soft_key::testing

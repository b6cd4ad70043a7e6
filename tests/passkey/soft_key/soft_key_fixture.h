#pragma once

#include <fido.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/passkey/soft_key/soft_keys.h"

namespace soft_key::testing {

struct DeviceClose {
  void operator()(fido_dev_t* device) const;
};
using Device = std::unique_ptr<fido_dev_t, DeviceClose>;

struct AssertFree {
  void operator()(fido_assert_t* assert) const { fido_assert_free(&assert); }
};
using Assertion = std::unique_ptr<fido_assert_t, AssertFree>;

struct AssertRequest {
  std::string rpId = "larkspire.example";
  std::vector<std::vector<std::uint8_t>> allowed;
  fido_opt_t uv = FIDO_OPT_OMIT;
  const char* pin = nullptr;
};

struct AssertResult {
  int status;
  Assertion assertion;
};

// A key added through the same JSON the test module's command takes, with what it issued.
struct AddedKey {
  int number;
  std::vector<std::vector<std::uint8_t>> credentialIds;
  std::vector<std::vector<std::uint8_t>> publicKeys;
};

class SoftKeyTest : public ::testing::Test {
 public:
  // The client data hash every assertion here signs.
  static const std::vector<std::uint8_t>& clientDataHash();

 protected:
  static void SetUpTestSuite() { fido_init(FIDO_DISABLE_U2F_FALLBACK); }

  AddedKey add(const nlohmann::json& options);
  Device open(int number);
  // getAssertion through libfido2, with user presence and clientDataHash().
  static AssertResult getAssertion(fido_dev_t* device, const AssertRequest& request);

  SoftKeys keys_;
};

// Checks assertion `index` as a relying party would: signature over authData and the
// client data hash with `publicKey` (SubjectPublicKeyInfo DER), rpId hash, and flags.
void expectValidAssertion(const fido_assert_t* assertion, size_t index,
                          const std::vector<std::uint8_t>& publicKey, const std::string& rpId,
                          std::uint8_t flags);
// The raw authenticator data of assertion `index` (libfido2 hands it out CBOR-wrapped).
std::vector<std::uint8_t> authenticatorData(const fido_assert_t* assertion, size_t index);
std::vector<std::uint8_t> bytes(const unsigned char* data, size_t length);

}  // namespace soft_key::testing

/*
 * Checks how a PIN-guarded software key verifies the user, counts wrong PINs and blocks, once with
 * PIN protocol 1 and once with protocol 2. A test adds a guarded key, opens it and sends
 * assertions that carry a PIN, then compares libfido2's error codes and the retry count. Attempts
 * within a test depend on their order, since a wrong PIN changes the state that the next one
 * meets.
 */
#include "platform/base64url.h"
#include "tests/passkey/soft_key/soft_key_fixture.h"

namespace soft_key::testing {
namespace {

// User present (0x01) and user verified (0x04) give 0x05 in the flags byte of the authenticator
// data.
constexpr std::uint8_t kUpUv = 0x01 | 0x04;

// Each case offers a single PIN protocol, so libfido2 has to speak that one.
class SoftKeyPinTest : public SoftKeyTest, public ::testing::WithParamInterface<int> {
 protected:
  // With built-in verification off, the PIN is what can set the verified flag, and automatic touch
  // keeps requests from waiting. The braces around GetParam() make a one-element array, [1] or
  // [2].
  AddedKey addGuarded(int retries = 8) {
    return add(
        {{"pin", "1234"},
         {"uv", false},
         {"touch", "auto"},
         {"pinProtocols", {GetParam()}},
         {"pinRetries", retries},
         {"credentials",
          {{{"rpId", "larkspire.example"}, {"userHandle", "YWRh"}, {"discoverable", true}}}}});
  }
  int assertWithPin(fido_dev_t* device, const AddedKey& key, const char* pin) {
    return getAssertion(device, {.allowed = key.credentialIds, .pin = pin}).status;
  }
  int retries(fido_dev_t* device) {
    // Starts at a value that is no valid count, so a failed call cannot pass for an expected
    // result.
    int left = -1;
    EXPECT_EQ(fido_dev_get_retry_count(device, &left), FIDO_OK);
    return left;
  }
};

TEST_P(SoftKeyPinTest, RightPinVerifiesTheUser) {
  const auto key = addGuarded();
  const auto device = open(key.number);
  const auto result = getAssertion(device.get(), {.allowed = key.credentialIds, .pin = "1234"});
  ASSERT_EQ(result.status, FIDO_OK) << fido_strerr(result.status);
  expectValidAssertion(result.assertion.get(), 0, key.publicKeys[0], "larkspire.example", kUpUv);
}

TEST_P(SoftKeyPinTest, WrongPinCostsATryUntilTheRightOne) {
  const auto key = addGuarded();
  const auto device = open(key.number);
  EXPECT_EQ(assertWithPin(device.get(), key, "4321"), FIDO_ERR_PIN_INVALID);
  EXPECT_EQ(retries(device.get()), 7);
  // The key's own counter has to agree with what libfido2 read over the wire.
  EXPECT_EQ(keys_.key(key.number)->authenticator().pinRetries(), 7);
  EXPECT_EQ(assertWithPin(device.get(), key, "1234"), FIDO_OK);
  // The right PIN restores the full count of 8 instead of leaving it at 7.
  EXPECT_EQ(retries(device.get()), 8);
}

TEST_P(SoftKeyPinTest, ThreeWrongInARowBlockAuthentication) {
  const auto key = addGuarded();
  const auto device = open(key.number);
  EXPECT_EQ(assertWithPin(device.get(), key, "0000"), FIDO_ERR_PIN_INVALID);
  EXPECT_EQ(assertWithPin(device.get(), key, "0000"), FIDO_ERR_PIN_INVALID);
  EXPECT_EQ(assertWithPin(device.get(), key, "0000"), FIDO_ERR_PIN_AUTH_BLOCKED);
  // Until the key is plugged in again, even the right PIN is refused.
  EXPECT_EQ(assertWithPin(device.get(), key, "1234"), FIDO_ERR_PIN_AUTH_BLOCKED);
  // The three wrong PINs took the count from 8 to 5; the attempt refused while blocked cost
  // nothing.
  EXPECT_EQ(retries(device.get()), 5);
}

TEST_P(SoftKeyPinTest, LastTryBlocksThePin) {
  const auto key = addGuarded(2);
  const auto device = open(key.number);
  // Starting from 2, the first wrong PIN leaves 1 and the second leaves 0, so the lasting block
  // comes before three wrong in a row are reached.
  EXPECT_EQ(assertWithPin(device.get(), key, "0000"), FIDO_ERR_PIN_INVALID);
  EXPECT_EQ(assertWithPin(device.get(), key, "0000"), FIDO_ERR_PIN_BLOCKED);
  EXPECT_EQ(assertWithPin(device.get(), key, "1234"), FIDO_ERR_PIN_BLOCKED);
  EXPECT_EQ(retries(device.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SoftKeyPinTest, ::testing::Values(1, 2),
                         [](const auto& testInfo) {
                           return "Protocol" + std::to_string(testInfo.param);
                         });

}  // namespace
}  // namespace soft_key::testing

/*
 * Tests how the software key answers assertion requests made through libfido2. A test describes a
 * key as JSON, adds it, opens a device by the key's number and asks for an assertion, then
 * compares the status and, on success, the signed result with what add() reported about the key.
 * Two parameterised suites cover the requests that find no credential and the ways user
 * verification can turn out. The last tests look at the advertised options, the removal of keys
 * and the refusal of malformed options.
 */
#include <set>

#include "platform/base64url.h"
#include "tests/passkey/soft_key/soft_key_fixture.h"

namespace soft_key::testing {
namespace {

// Bits expected in the flags of an assertion: user presence here and user verification below, so a
// verified one carries 0x05.
constexpr std::uint8_t kUp = 0x01;
constexpr std::uint8_t kUv = 0x04;

// The user handle is binary data, so it travels in JSON as base64url: "ada" becomes "YWRh".
nlohmann::json credential(const std::string& rpId, const std::string& userHandle,
                          bool discoverable) {
  return {{"rpId", rpId},
          {"userHandle",
           platform::base64urlEncode(std::span(
               reinterpret_cast<const std::uint8_t*>(userHandle.data()), userHandle.size()))},
          {"discoverable", discoverable}};
}

nlohmann::json keyWith(nlohmann::json credentials,
                       nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json options = {
      {"pin", nullptr}, {"uv", false}, {"touch", "auto"}, {"credentials", std::move(credentials)}};
  // Entries in `extra` replace the defaults of the same name, so {"uv", true} turns verification
  // on and leaves the rest as it is.
  options.update(extra);
  return options;
}

using SoftKeyAssertionTest = SoftKeyTest;

TEST_F(SoftKeyAssertionTest, AllowedCredentialSignsWithAGrowingCount) {
  const auto key = add(keyWith({credential("larkspire.example", "ada", false)}));
  const auto device = open(key.number);
  std::uint32_t lastCount = 0;
  // lastCount starts at 0, so the first signature must already count at least 1 and the second
  // must exceed the first.
  for (int round = 0; round < 2; ++round) {
    const auto result = getAssertion(device.get(), {.allowed = key.credentialIds});
    ASSERT_EQ(result.status, FIDO_OK) << fido_strerr(result.status);
    const fido_assert_t* assertion = result.assertion.get();
    ASSERT_EQ(fido_assert_count(assertion), 1u);
    expectValidAssertion(assertion, 0, key.publicKeys[0], "larkspire.example", kUp);
    EXPECT_EQ(bytes(fido_assert_id_ptr(assertion, 0), fido_assert_id_len(assertion, 0)),
              key.credentialIds[0]);
    // A credential that is not discoverable carries no user.
    EXPECT_EQ(fido_assert_user_id_len(assertion, 0), 0u);
    EXPECT_GT(fido_assert_sigcount(assertion, 0), lastCount);
    lastCount = fido_assert_sigcount(assertion, 0);
  }
}

TEST_F(SoftKeyAssertionTest, WithoutAllowListEveryDiscoverableCredentialOfTheRpAnswers) {
  // Only the first and last entries qualify: the second belongs to another relying party and the
  // third is not discoverable.
  const auto key = add(keyWith({credential("larkspire.example", "ada", true),
                                credential("other.example", "bob", true),
                                credential("larkspire.example", "cy", false),
                                credential("larkspire.example", "dee", true)}));
  const auto device = open(key.number);
  const auto result = getAssertion(device.get(), {});
  ASSERT_EQ(result.status, FIDO_OK) << fido_strerr(result.status);
  const fido_assert_t* assertion = result.assertion.get();
  ASSERT_EQ(fido_assert_count(assertion), 2u);
  std::set<std::string> users;
  std::set<std::uint32_t> counts;
  for (size_t i = 0; i < 2; ++i) {
    const auto id = bytes(fido_assert_id_ptr(assertion, i), fido_assert_id_len(assertion, i));
    // The order of the answers is not assumed. Whatever is not credential 0 is taken for
    // credential 3, and the next line fails if it is neither.
    const size_t which = id == key.credentialIds[0] ? 0 : 3;
    ASSERT_EQ(id, key.credentialIds[which]);
    expectValidAssertion(assertion, i, key.publicKeys[which], "larkspire.example", kUp);
    const auto user =
        bytes(fido_assert_user_id_ptr(assertion, i), fido_assert_user_id_len(assertion, i));
    users.emplace(user.begin(), user.end());
    counts.insert(fido_assert_sigcount(assertion, i));
  }
  // A set, so the same credential answering twice would leave one user and fail here.
  EXPECT_EQ(users, (std::set<std::string>{"ada", "dee"}));
  // The two signatures must carry different counts, even within one request.
  EXPECT_EQ(counts.size(), 2u);
}

// A request that should find nothing. The last two flags choose what goes in the allow list: the
// id the key issued, an id it never issued, or, with both false, no ids.
struct UnansweredCase {
  const char* name;
  std::string rpId;
  bool discoverable;
  bool allowIssued;
  bool allowUnknown;
  // GoogleTest prints this name in failure messages in place of the raw bytes of the struct.
  friend void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.name; }
};

class SoftKeyNoCredentialTest : public SoftKeyTest,
                                public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(SoftKeyNoCredentialTest, AnswersNoCredentials) {
  const auto& c = GetParam();
  const auto key = add(keyWith({credential("larkspire.example", "ada", c.discoverable)}));
  const auto device = open(key.number);
  AssertRequest request;
  request.rpId = c.rpId;
  if (c.allowIssued) request.allowed = key.credentialIds;
  // The key did not issue this id, so it should match nothing although the relying party is right.
  if (c.allowUnknown) request.allowed.push_back(std::vector<std::uint8_t>(32, 0x5a));
  EXPECT_EQ(getAssertion(device.get(), request).status, FIDO_ERR_NO_CREDENTIALS);
}

// Each case spoils one thing: the relying party, without and with an allow list, then the id, then
// the discoverability that a request without an allow list depends on. The names become part of
// the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftKeyNoCredentialTest,
    ::testing::Values(UnansweredCase{"OtherRp", "other.example", true, false, false},
                      UnansweredCase{"OtherRpAllowed", "other.example", false, true, false},
                      UnansweredCase{"UnknownId", "larkspire.example", true, false, true},
                      UnansweredCase{"NotDiscoverable", "larkspire.example", false, false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// `key` holds the options laid over the defaults. `flags` is compared only when `status` is
// FIDO_OK, so the failing cases leave it at 0.
struct VerificationCase {
  const char* name;
  nlohmann::json key;
  int status;
  std::uint8_t flags;
  friend void PrintTo(const VerificationCase& c, std::ostream* out) { *out << c.name; }
};

class SoftKeyVerificationTest : public SoftKeyTest,
                                public ::testing::WithParamInterface<VerificationCase> {};

TEST_P(SoftKeyVerificationTest, UserVerificationAsked) {
  const auto& c = GetParam();
  const auto key = add(keyWith({credential("larkspire.example", "ada", false)}, c.key));
  const auto device = open(key.number);
  const auto result =
      getAssertion(device.get(), {.allowed = key.credentialIds, .uv = FIDO_OPT_TRUE});
  ASSERT_EQ(result.status, c.status) << fido_strerr(result.status);
  if (c.status == FIDO_OK) {
    expectValidAssertion(result.assertion.get(), 0, key.publicKeys[0], "larkspire.example",
                         c.flags);
  }
}

// Built-in verification is enough by itself, even when a PIN is also set. With only a PIN, the
// request brings no proof of it and the key asks for one; with neither, the key can't honour the
// option at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftKeyVerificationTest,
    ::testing::Values(
        VerificationCase{"BuiltIn", {{"uv", true}}, FIDO_OK, kUp | kUv},
        VerificationCase{"BuiltInBesidesPin", {{"uv", true}, {"pin", "1234"}}, FIDO_OK, kUp | kUv},
        VerificationCase{"PinButNoProof", {{"pin", "1234"}}, FIDO_ERR_PIN_REQUIRED, 0},
        VerificationCase{"NoWayToVerify", nlohmann::json::object(), FIDO_ERR_UNSUPPORTED_OPTION,
                         0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SoftKeyAssertionTest, DenyingKeyRefuses) {
  const auto key =
      add(keyWith({credential("larkspire.example", "ada", false)}, {{"touch", "deny"}}));
  const auto device = open(key.number);
  // The allowed credential does exist, so the status has to come from the refused touch and not
  // from a failed lookup.
  EXPECT_EQ(getAssertion(device.get(), {.allowed = key.credentialIds}).status,
            FIDO_ERR_OPERATION_DENIED);
}

TEST_F(SoftKeyAssertionTest, InfoTellsPinAndVerification) {
  const auto plain = add(keyWith({}));
  const auto guarded = add(keyWith({}, {{"pin", "1234"}, {"uv", true}}));
  const auto plainDevice = open(plain.number);
  const auto guardedDevice = open(guarded.number);
  EXPECT_TRUE(fido_dev_is_fido2(plainDevice.get()));
  // Supporting a PIN and having one set are separate answers: the plain key can take a PIN but has
  // none yet.
  EXPECT_TRUE(fido_dev_supports_pin(plainDevice.get()));
  EXPECT_FALSE(fido_dev_has_pin(plainDevice.get()));
  EXPECT_FALSE(fido_dev_supports_uv(plainDevice.get()));
  EXPECT_TRUE(fido_dev_has_pin(guardedDevice.get()));
  EXPECT_TRUE(fido_dev_has_uv(guardedDevice.get()));
}

TEST_F(SoftKeyAssertionTest, RemovedKeysAreGone) {
  // The device is opened before the removal on purpose, so that both a new open and an existing
  // handle can be checked afterwards.
  const auto key = add(keyWith({credential("larkspire.example", "ada", false)}));
  const auto device = open(key.number);
  EXPECT_EQ(keys_.connected().size(), 1u);
  EXPECT_TRUE(keys_.removeAll());
  EXPECT_TRUE(keys_.connected().empty());
  EXPECT_EQ(keys_.open("soft-key:" + std::to_string(key.number)), nullptr);
  // A handle opened before the key went away fails like an unplugged key.
  EXPECT_NE(getAssertion(device.get(), {.allowed = key.credentialIds}).status, FIDO_OK);
}

TEST(SoftKeyOptionsTest, MalformedOptionsAreRefused) {
  // In order: an unknown touch word, a PIN that is not a string, a PIN that is too short, a handle
  // that is not base64url, a credential without rpId, an unknown protocol number, and an array
  // where an object is needed.
  for (const auto& options : {
           nlohmann::json{{"touch", "sometimes"}},
           nlohmann::json{{"pin", 1234}},
           nlohmann::json{{"pin", "12"}},
           nlohmann::json{{"credentials", {{{"rpId", "a.example"}, {"userHandle", "no spaces"}}}}},
           nlohmann::json{{"credentials", {{{"userHandle", "YQ"}}}}},
           nlohmann::json{{"pinProtocols", {3}}},
           nlohmann::json::array(),
       }) {
    EXPECT_THROW(SoftKeys::parseOptions(options), std::invalid_argument) << options.dump();
  }
}

}  // namespace
}  // namespace soft_key::testing

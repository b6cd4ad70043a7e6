/*
 * Runs whole ceremonies against a scripted authenticator and checks the texts that reach the
 * completion step. A test scripts the outcomes, starts ceremonies through the fixture and waits on
 * a collector that the completion step fills, which may happen on another thread. The ceremony
 * object must be kept for as long as its outcome is wanted, since a dropped one reports nothing.
 */
#include "passkey/ceremony.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/fakes/passkey/fake_platform.h"
#include "tests/fakes/passkey/scripted_authenticator.h"

namespace passkey {
namespace {

namespace fp = fakes::passkey;
namespace pp = platform::passkey;

// Collects the result texts a ceremony hands to its completion step.
class Results {
 public:
  // The returned step captures this collector by address, so the collector has to outlive every
  // call of it.
  PasskeyCeremony::Done done() {
    return [this](const std::string& text) {
      std::lock_guard guard(lock);
      texts.push_back(text);
      arrived.notify_all();
    };
  }
  // Waits until `count` texts have arrived or `patience` has passed.
  std::vector<std::string> waitFor(std::size_t count,
                                   std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::unique_lock guard(lock);
    // The condition is tested before sleeping, so texts that came before the call aren't missed.
    // When time runs out, the texts so far are returned, perhaps fewer than `count`; the caller
    // must compare.
    arrived.wait_for(guard, patience, [&] { return texts.size() >= count; });
    return texts;
  }

 private:
  // Guards `texts`, which the completion step writes while the test waits.
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> texts;
};

struct Ceremony : testing::Test {
  fp::ScriptedAuthenticator authenticator;
  // Holds the address of the authenticator, so it is declared after it.
  fp::ScopedServices services{{.authenticator = &authenticator}};
  Results results;
  const pp::PresentationAnchor window{.window = 0x400001};

  // The caller owns the returned ceremony; letting go of it ends the ceremony without a result.
  std::shared_ptr<PasskeyCeremony> started(const char* options) {
    auto ceremony = std::make_shared<PasskeyCeremony>(window, results.done());
    ceremony->start(nlohmann::json::parse(options));
    return ceremony;
  }
};

TEST_F(Ceremony, ReportsAMissingChallengeAtOnceWithoutARequest) {
  // The ceremony is dropped as soon as this statement ends, so the error has to be reported during
  // the start itself.
  started(R"({"rpId":"a.example"})");
  EXPECT_EQ(
      results.waitFor(1),
      std::vector<std::string>{
          R"({"error":{"code":"failed","message":"The passkey options have no challenge."}})"});
  EXPECT_FALSE(authenticator.lastRequest());
}

TEST_F(Ceremony, PerformsTheRequestOverItsWindow) {
  authenticator.script(pp::AuthorizationError{std::string(pp::authorizationErrorDomain), 1001, ""});
  const auto ceremony =
      started(R"({"challenge":"AQI","rpId":"a.example","userVerification":"required"})");
  // The result itself doesn't matter here; waiting for it makes sure the request has been
  // performed before it is read.
  results.waitFor(1);
  const auto recorded = authenticator.lastRequest();
  ASSERT_TRUE(recorded);
  // "AQI" decodes to the bytes 1 and 2, and an absent allow list stays absent instead of becoming
  // empty.
  EXPECT_EQ(recorded->request,
            (pp::AssertionRequest{
                .relyingPartyIdentifier = "a.example",
                .challenge = {1, 2},
                .allowedCredentials = std::nullopt,
                .userVerificationPreference = pp::UserVerificationPreference::required}));
  EXPECT_EQ(recorded->anchor, window);
}

TEST_F(Ceremony, CallsDoneOnceWithTheMappedOutcome) {
  struct Case {
    fp::ScriptedOutcome outcome;
    std::string text;
  };
  const Case cases[] = {
      {pp::AuthorizationError{std::string(pp::authorizationErrorDomain), 1001, "x"},
       R"({"error":{"code":"cancelled","message":"Cancelled. Nothing was changed."}})"},
      {pp::AuthorizationError{"D", 5, "Disk On Fire"},
       R"({"error":{"code":"failed","message":"Disk On Fire"}})"},
      {pp::OtherCredential{},
       R"({"error":{"code":"failed","message":"Unexpected credential type."}})"},
      {pp::Authorization{pp::PlatformPublicKeyCredentialAssertion{.credentialID = {1},
                                                                  .rawClientDataJSON = {},
                                                                  .rawAuthenticatorData = {},
                                                                  .signature = {},
                                                                  .userID = {}}},
       R"({"response":{"authenticatorAttachment":"cross-platform","clientExtensionResults":{},"id":"AQ","rawId":"AQ","response":{"authenticatorData":"","clientDataJSON":"","signature":""},"type":"public-key"}})"},
  };
  // Outcomes are handed out in the order they were scripted, so the texts must come back in the
  // order of the starts.
  for (const auto& c : cases) authenticator.script(c.outcome);
  // Keeps each ceremony alive until its outcome has arrived.
  std::vector<std::shared_ptr<PasskeyCeremony>> ceremonies;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    ceremonies.push_back(started(R"({"challenge":""})"));
    expected.push_back(c.text);
  }
  EXPECT_EQ(results.waitFor(expected.size()), expected);
  // Nothing more follows.
  EXPECT_EQ(results.waitFor(expected.size() + 1, std::chrono::milliseconds(200)).size(),
            expected.size());
}

TEST_F(Ceremony, GivesNoOutcomeOnceItIsGone) {
  // Holding the outcome back makes sure the ceremony is gone before anything can be delivered.
  authenticator.pause();
  authenticator.script(pp::OtherCredential{});
  started(R"({"challenge":""})").reset();
  // Zero shows that the pending request doesn't keep the ceremony alive.
  EXPECT_EQ(authenticator.liveDelegates(), 0u);
  authenticator.resume();
  // An outcome that wrongly got through would have these 200 milliseconds to show up.
  EXPECT_TRUE(results.waitFor(1, std::chrono::milliseconds(200)).empty());
}

}  // namespace
}  // namespace passkey

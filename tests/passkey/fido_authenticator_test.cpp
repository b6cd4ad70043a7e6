// The security-key authenticator over software keys and scripted prompts: every request
// ends in exactly one outcome, the one the person's actions call for.
#include "platform/linux/passkey/fido_authenticator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "passkey/authorization_result.h"
#include "passkey/result_text.h"
#include "platform/base64url.h"
#include "tests/fakes/passkey/fake_platform.h"
#include "tests/fakes/passkey/scripted_prompts.h"
#include "tests/passkey/soft_key/soft_keys.h"

namespace platform::linux_passkey {
namespace {

namespace pp = platform::passkey;
using fakes::passkey::FakeEntitlements;
using fakes::passkey::ScriptedPrompts;
using nlohmann::json;

constexpr const char* relyingParty = "larkspire.example";

// A host entitled for the relying party of these tests.
FakeEntitlements entitledHost() {
  FakeEntitlements entitlements;
  entitlements.key = pp::associatedDomainsEntitlement;
  entitlements.value = {{"webcredentials:larkspire.example"}};
  return entitlements;
}

// Hands each request the same scripted prompts, so the test can read what they showed.
class SharedPrompts final : public Prompts {
 public:
  explicit SharedPrompts(std::shared_ptr<ScriptedPrompts> prompts) : shared(std::move(prompts)) {}
  PinAnswer askPin(const std::string& d, const std::string& e) override {
    return shared->askPin(d, e);
  }
  ConfirmAnswer confirm(const std::string& d, const std::string& y, const std::string& n) override {
    return shared->confirm(d, y, n);
  }
  void cancel() override { shared->cancel(); }
  std::unique_ptr<OpenPrompt> show(const std::string& d, std::function<void()> f) override {
    return shared->show(d, std::move(f));
  }

 private:
  std::shared_ptr<ScriptedPrompts> shared;
};

// Receives the outcome; a second outcome fails the test.
class Delegate final : public pp::AuthorizationControllerDelegate {
 public:
  void authorizationControllerDidCompleteWithAuthorization(const pp::Authorization& a) override {
    outcome.set_value(::passkey::resultForAuthorization(a));
  }
  void authorizationControllerDidCompleteWithError(const pp::AuthorizationError& e) override {
    outcome.set_value(::passkey::resultForError(e));
  }
  std::promise<std::string> outcome;
};

// Runs one request for any discoverable credential of `rpId` and waits for its outcome.
std::string outcomeOf(FidoAuthenticator& authenticator, const std::string& rpId) {
  const auto controller = authenticator.authorizationController(
      {.relyingPartyIdentifier = rpId,
       .challenge = {1},
       .allowedCredentials = std::nullopt,
       .userVerificationPreference = pp::UserVerificationPreference::preferred});
  const auto delegate = std::make_shared<Delegate>();
  controller->setDelegate(delegate);
  controller->performRequests();
  return delegate->outcome.get_future().get();
}

class FidoAuthenticatorTest : public testing::Test {
 protected:
  // Attaches a key with one discoverable credential; returns its credential id.
  std::string addKey(json pin = nullptr, const char* touch = "auto") {
    return addedKey(std::move(pin), touch)["credentials"][0]["credentialId"];
  }
  // Attaches a key and returns the key itself, to watch what reaches it.
  std::shared_ptr<soft_key::SoftKey> addWatchedKey(const char* touch) {
    return keys.key(addedKey(nullptr, touch)["key"].get<int>());
  }
  json addedKey(json pin, const char* touch) {
    const auto added =
        keys.add({{"pin", pin},
                  {"uv", false},
                  {"touch", touch},
                  {"credentials",
                   {{{"rpId", relyingParty}, {"userHandle", "AQID"}, {"discoverable", true}}}}});
    return added;
  }

  std::shared_ptr<Delegate> start(
      ScriptedPrompts::Script script,
      pp::UserVerificationPreference preference = pp::UserVerificationPreference::preferred) {
    prompts = std::make_shared<ScriptedPrompts>(std::move(script));
    controller = authenticator.authorizationController({.relyingPartyIdentifier = relyingParty,
                                                        .challenge = {1, 2, 3},
                                                        .allowedCredentials = std::nullopt,
                                                        .userVerificationPreference = preference});
    auto delegate = std::make_shared<Delegate>();
    controller->setDelegate(delegate);
    controller->performRequests();
    return delegate;
  }

  // The code of the outcome, or "success".
  static std::string codeOf(const std::shared_ptr<Delegate>& delegate) {
    const auto result = json::parse(delegate->outcome.get_future().get());
    return result.contains("error") ? result["error"]["code"].get<std::string>() : "success";
  }

  soft_key::SoftKeys keys;
  std::shared_ptr<ScriptedPrompts> prompts;
  const FakeEntitlements entitlements = entitledHost();
  FidoAuthenticator authenticator{
      keys,
      [this](pp::PresentationAnchor, auto) { return std::make_unique<SharedPrompts>(prompts); },
      entitlements};
  std::shared_ptr<pp::AuthorizationController> controller;
};

TEST_F(FidoAuthenticatorTest, NoKeyEndsAtOnceWithoutAPromptAndIsCancelledWhenDismissed) {
  EXPECT_EQ(
      codeOf(start({.pins = {}, .canShow = false, .dismissMessages = false, .confirmations = {}})),
      "no_credential");
  EXPECT_EQ(
      codeOf(start({.pins = {}, .canShow = true, .dismissMessages = true, .confirmations = {}})),
      "cancelled");
  ASSERT_EQ(prompts->record().messages.size(), 1u);
  EXPECT_EQ(prompts->record().messages[0],
            "Connect your security key to sign in to larkspire.example.");
}

TEST_F(FidoAuthenticatorTest, ATouchedKeySignsWithTheTouchPromptShown) {
  addKey();
  const auto result = json::parse(
      start({}, pp::UserVerificationPreference::discouraged)->outcome.get_future().get());
  ASSERT_TRUE(result.contains("response")) << result;
  EXPECT_EQ(result["response"]["response"]["userHandle"], "AQID");
  const auto authenticatorData = ::platform::base64urlDecode(
      result["response"]["response"]["authenticatorData"].get<std::string>());
  ASSERT_TRUE(authenticatorData);
  // Unwrapped: relying-party hash, flags and counter, with no CBOR header in front.
  EXPECT_EQ(authenticatorData->size(), 37u);
  EXPECT_EQ(prompts->record().messages,
            std::vector<std::string>{"Touch your security key to sign in to larkspire.example."});
}

constexpr const char* pinLengthError = "A security key PIN has 4 to 63 characters.";

TEST_F(FidoAuthenticatorTest, PinTriesEndAsThePersonAnswers) {
  const struct {
    const char* name;
    std::deque<std::string> pins;
    const char* code;
    std::vector<std::string> errorsShown;
  } cases[] = {
      {"right", {"1234"}, "success", {""}},
      {"wrong then right", {"0000", "1234"}, "success", {"", "Wrong PIN. 7 tries left."}},
      {"wrong three times",
       {"0000", "1111", "2222", "1234"},
       "failed",
       {"", "Wrong PIN. 7 tries left.", "Wrong PIN. 6 tries left."}},
      {"dismissed", {}, "cancelled", {""}},
      // A PIN no key takes is asked again without spending one of the key's tries.
      {"too short, too long, wrong, then right",
       {"123", std::string(64, '1'), "0000", "1234"},
       "success",
       {"", pinLengthError, pinLengthError, "Wrong PIN. 7 tries left."}},
  };
  for (const auto& c : cases) {
    keys.removeAll();
    addKey("1234");
    EXPECT_EQ(codeOf(start(
                  {.pins = c.pins, .canShow = true, .dismissMessages = false, .confirmations = {}},
                  pp::UserVerificationPreference::required)),
              c.code)
        << c.name;
    EXPECT_EQ(prompts->record().pinErrors, c.errorsShown) << c.name;
  }
}

TEST_F(FidoAuthenticatorTest, NoPinPromptAtAllFailsSayingWhatToInstall) {
  addKey("1234");
  const auto result = json::parse(
      start({.pins = {"1234"}, .canShow = false, .dismissMessages = false, .confirmations = {}},
            pp::UserVerificationPreference::required)
          ->outcome.get_future()
          .get());
  EXPECT_EQ(result["error"]["code"], "failed") << result;
  const auto message = result["error"]["message"].get<std::string>();
  EXPECT_NE(message.find("LARKSPIRE_PINENTRY"), std::string::npos) << message;
  EXPECT_NE(message.find("pinentry-gnome3"), std::string::npos) << message;
}

// A list longer than the key takes at once still finds the credential, the key's own limits
// never exceeded; ids too long for the key are left out.
TEST_F(FidoAuthenticatorTest, ALongAllowListIsSentInListsTheKeyTakes) {
  const struct {
    const char* name;
    json limits;
    std::size_t decoys;
    const char* code;
  } cases[] = {
      {"a key of 8 ids of up to 64 bytes",
       {{"maxCredentialCountInList", 8}, {"maxCredentialIdLength", 64}},
       299,
       "success"},
      {"a key that names no count", json::object(), 40, "success"},
  };
  for (const auto& c : cases) {
    keys.removeAll();
    auto options = json{{"pin", nullptr},
                        {"uv", false},
                        {"touch", "auto"},
                        {"credentials", {{{"rpId", relyingParty}, {"userHandle", "AQ"}}}}};
    options.update(c.limits);
    const auto credential = ::platform::base64urlDecode(
        keys.add(options)["credentials"][0]["credentialId"].get<std::string>());
    ASSERT_TRUE(credential);
    std::vector<pp::Bytes> allowed;
    for (std::size_t i = 0; i < c.decoys; ++i)
      allowed.push_back(pp::Bytes(32, static_cast<std::uint8_t>(i)));
    allowed.insert(allowed.end() - 3, *credential);
    allowed.push_back(pp::Bytes(100, 7));  // longer than the first key takes
    prompts = std::make_shared<ScriptedPrompts>(ScriptedPrompts::Script{});
    controller = authenticator.authorizationController(
        {.relyingPartyIdentifier = relyingParty,
         .challenge = {1, 2, 3},
         .allowedCredentials = allowed,
         .userVerificationPreference = pp::UserVerificationPreference::discouraged});
    auto delegate = std::make_shared<Delegate>();
    controller->setDelegate(delegate);
    controller->performRequests();
    const auto result = json::parse(delegate->outcome.get_future().get());
    ASSERT_TRUE(result.contains("response")) << c.name << result;
    EXPECT_EQ(result["response"]["id"], ::platform::base64urlEncode(*credential)) << c.name;
    EXPECT_EQ(prompts->record().messages.size(), 1u)
        << c.name << ": one touch, for the real request";
  }
}

// A key this user may not open is no missing key: the request says so at once, and also
// when such a key is plugged in while the prompt asks for one.
TEST_F(FidoAuthenticatorTest, AKeyThisUserCannotOpenFailsSayingWhy) {
  const auto unopenable = json{{"pin", nullptr},
                               {"uv", false},
                               {"touch", "auto"},
                               {"unopenable", true},
                               {"credentials", json::array()}};
  for (const bool pluggedInLater : {false, true}) {
    keys.removeAll();
    if (!pluggedInLater) keys.add(unopenable);
    const auto delegate = start({});
    auto outcome = delegate->outcome.get_future();
    if (pluggedInLater) {
      // Plugged in once the prompt to connect a key shows, however long that takes.
      while (prompts->record().messages.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      keys.add(unopenable);
    }
    const auto result = json::parse(outcome.get());
    EXPECT_EQ(result["error"]["code"], "failed") << result;
    const auto message = result["error"]["message"].get<std::string>();
    EXPECT_NE(message.find("can't open it (soft-key:"), std::string::npos) << message;
    EXPECT_NE(message.find("udev rule"), std::string::npos) << message;
    EXPECT_NE(message.find("group \"plugdev\""), std::string::npos) << message;
    EXPECT_EQ(prompts->record().messages.size(), pluggedInLater ? 1u : 0u) << message;
  }
}

// A key just plugged in can't be opened until udev has given its node its permissions: a key
// that becomes usable a moment after it was first seen is used, not reported.
TEST_F(FidoAuthenticatorTest, AKeyThatBecomesUsableAMomentLaterIsUsed) {
  keys.add({{"pin", nullptr},
            {"uv", false},
            {"touch", "auto"},
            {"unopenable", true},
            {"credentials", json::array()}});
  const auto delegate = start({});
  // Long enough for the request to see the key it can't open, well short of how long it
  // waits before saying so.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  keys.removeAll();
  addKey();
  EXPECT_EQ(codeOf(delegate), "success");
}

TEST_F(FidoAuthenticatorTest, ARefusedOrDismissedTouchIsCancelled) {
  addKey(nullptr, "deny");
  EXPECT_EQ(codeOf(start({})), "cancelled");
  keys.removeAll();
  addKey(nullptr, "never");
  EXPECT_EQ(
      codeOf(start({.pins = {}, .canShow = true, .dismissMessages = true, .confirmations = {}})),
      "cancelled");
}

TEST_F(FidoAuthenticatorTest, CancellingARequestBeforeOrWhileItWaitsForATouchEndsIt) {
  addKey(nullptr, "never");
  auto early = start({});
  controller->cancel();
  EXPECT_EQ(codeOf(early), "cancelled");

  keys.removeAll();
  const auto key = addWatchedKey("never");
  const auto delegate = start({});
  auto outcome = delegate->outcome.get_future();
  key->waitUntilAwaitingTouch();
  controller->cancel();
  const auto result = json::parse(outcome.get());
  EXPECT_EQ(result["error"]["code"], "cancelled");
  EXPECT_EQ(key->cancellations(), 1);
}

TEST_F(FidoAuthenticatorTest, CancelAllEndsEveryRequestAndTheWorkersFinish) {
  const auto key = addWatchedKey("never");
  const auto delegate = start({});
  auto outcome = delegate->outcome.get_future();
  key->waitUntilAwaitingTouch();
  authenticator.cancelAll();
  EXPECT_EQ(json::parse(outcome.get())["error"]["code"], "cancelled");
  EXPECT_TRUE(authenticator.waitForWorkers(std::chrono::minutes(1)));
}

TEST_F(FidoAuthenticatorTest, SeveralAccountsAreOfferedInTurnUntilThePersonChooses) {
  json credentials = json::array();
  for (const auto* name : {"ada", "grace", "edsger"}) {
    credentials.push_back({{"rpId", relyingParty},
                           {"userHandle", ::platform::base64urlEncode(pp::Bytes(name, name + 3))},
                           {"discoverable", true},
                           {"userName", std::string(name) + "@larkspire.example"},
                           {"displayName", std::string(name) + " L."}});
  }
  const auto added = keys.add({{"pin", nullptr}, {"credentials", credentials}});
  const auto idOf = [&](int i) { return added["credentials"][i]["credentialId"]; };
  using Answer = ConfirmAnswer;
  const struct {
    const char* name;
    std::deque<Answer> answers;
    bool canShow;
    json id;  // null: cancelled
    std::size_t questions;
  } cases[] = {
      {"the second", {Answer::declined, Answer::confirmed}, true, idOf(1), 2},
      {"round again to the first",
       {Answer::declined, Answer::declined, Answer::declined, Answer::confirmed},
       true,
       idOf(0),
       4},
      {"dismissed", {Answer::declined, Answer::dismissed}, true, nullptr, 2},
      {"no prompt at all: the first", {}, false, idOf(0), 0},
  };
  for (const auto& c : cases) {
    const auto result = json::parse(start({.pins = {},
                                           .canShow = c.canShow,
                                           .dismissMessages = false,
                                           .confirmations = c.answers})
                                        ->outcome.get_future()
                                        .get());
    if (c.id.is_null()) {
      EXPECT_EQ(result["error"]["code"], "cancelled") << c.name;
    } else {
      ASSERT_TRUE(result.contains("response")) << c.name << result;
      EXPECT_EQ(result["response"]["id"], c.id) << c.name;
      EXPECT_EQ(result["response"]["rawId"], c.id) << c.name;
    }
    const auto questions = prompts->record().questions;
    ASSERT_EQ(questions.size(), c.questions) << c.name;
    if (c.questions >= 2) {
      EXPECT_EQ(questions[1],
                "Sign in to larkspire.example as grace L. (grace@larkspire.example)? Account 2 "
                "of 3 on this security key.");
    }
  }
}

TEST_F(FidoAuthenticatorTest, TwoKeysTheTouchedOneSignsAndTheOtherIsCancelled) {
  const auto untouched = addWatchedKey("never");
  const auto touched = addKey();
  const auto result = json::parse(start({})->outcome.get_future().get());
  ASSERT_TRUE(result.contains("response")) << result;
  EXPECT_EQ(result["response"]["id"], touched);
  EXPECT_EQ(untouched->cancellations(), 1);
}

}  // namespace
}  // namespace platform::linux_passkey

namespace platform::linux_passkey {
namespace {

// A request nobody answers ends as cancelled when its own clock runs out, and the key,
// still waiting for a touch after libfido2 gave up reading, is told to stop.
TEST(FidoAuthenticatorLifetime, ARequestNobodyAnswersEndsCancelledAndStopsTheKey) {
  soft_key::SoftKeys keys;
  auto prompts = std::make_shared<ScriptedPrompts>(ScriptedPrompts::Script{});
  const auto entitlements = entitledHost();
  FidoAuthenticator authenticator(
      keys, [&](pp::PresentationAnchor, auto) { return std::make_unique<SharedPrompts>(prompts); },
      // Long enough for a slow machine to reach the key before the clock runs out.
      entitlements, std::chrono::seconds(2));
  const auto added = keys.add(
      {{"pin", nullptr},
       {"uv", false},
       {"touch", "never"},
       {"credentials", {{{"rpId", relyingParty}, {"userHandle", "AQ"}, {"discoverable", true}}}}});
  const auto key = keys.key(added["key"].get<int>());
  for (const bool withKey : {true, false}) {
    if (!withKey) keys.removeAll();
    const auto result = json::parse(outcomeOf(authenticator, relyingParty));
    EXPECT_EQ(result["error"]["code"], "cancelled")
        << (withKey ? "waiting for a touch" : "no key") << result;
  }
  EXPECT_EQ(key->cancellations(), 1);
}

// A worker's thread still runs the exit handlers of the libraries it used (libfido2's crypto
// library among them) after delivering its outcome. Waiting for the workers, and the
// authenticator's end, wait for those too: a host that unloads the libraries next must find
// no thread still inside them.
TEST(FidoAuthenticatorLifetime, WaitingForTheWorkersWaitsUntilTheirThreadsHaveEnded) {
  using namespace std::chrono_literals;
  struct ThreadExitWatch {
    std::atomic<int>& ended;
    ~ThreadExitWatch() {
      std::this_thread::sleep_for(200ms);
      ++ended;
    }
  };
  std::atomic<int> threadsEnded{0};
  soft_key::SoftKeys keys;
  auto prompts = std::make_shared<ScriptedPrompts>(ScriptedPrompts::Script{
      .pins = {}, .canShow = false, .dismissMessages = false, .confirmations = {}});
  const auto entitlements = entitledHost();
  {
    FidoAuthenticator authenticator(
        keys,
        [&](pp::PresentationAnchor, auto) {
          // Made on the worker's own thread, so it ends only when that thread does.
          thread_local ThreadExitWatch watch{threadsEnded};
          return std::make_unique<SharedPrompts>(prompts);
        },
        entitlements);
    for (int request = 0; request < 2; ++request) {
      EXPECT_EQ(json::parse(outcomeOf(authenticator, relyingParty))["error"]["code"],
                "no_credential");
    }
    EXPECT_TRUE(authenticator.waitForWorkers(std::chrono::minutes(1)));
    EXPECT_EQ(threadsEnded.load(), 2);
    outcomeOf(authenticator, relyingParty);
  }
  EXPECT_EQ(threadsEnded.load(), 3);
}

}  // namespace
}  // namespace platform::linux_passkey

namespace platform::linux_passkey {
namespace {

using namespace std::string_literals;

// Counts every use of the keys, which a refused request must not make.
class WatchedSource final : public FidoDeviceSource {
 public:
  explicit WatchedSource(FidoDeviceSource& keys) : inner(keys) {}
  std::vector<std::string> connected() override {
    ++uses;
    return inner.connected();
  }
  fido_dev_t* open(const std::string& name) override {
    ++uses;
    return inner.open(name);
  }
  std::vector<UnopenableKey> unopenableKeys() override {
    ++uses;
    return inner.unopenableKeys();
  }
  FidoDeviceSource& inner;
  std::atomic<int> uses{0};
};

TEST(FidoAuthenticatorRelyingParty, ARelyingPartyTheHostIsNotEntitledForIsRefusedUntouched) {
  soft_key::SoftKeys keys;
  WatchedSource source(keys);
  std::atomic<int> promptsMade{0};
  auto entitlements = entitledHost();
  FidoAuthenticator authenticator(
      source,
      [&](pp::PresentationAnchor, auto) {
        ++promptsMade;
        return std::make_unique<ScriptedPrompts>(ScriptedPrompts::Script{});
      },
      entitlements);
  for (const auto& name : {"bank.example"s, "larkspire.example\0.evil.test"s, "example"s}) {
    keys.add({{"pin", nullptr},
              {"uv", false},
              {"touch", "auto"},
              {"credentials", {{{"rpId", name}, {"userHandle", "AQ"}, {"discoverable", true}}}}});
  }
  const auto refused = ::passkey::failure(::passkey::failures::domainNotApproved);
  for (const auto& rpId : {"bank.example"s, "larkspire.example\0.evil.test"s, "example"s,
                           "https://larkspire.example"s}) {
    EXPECT_EQ(outcomeOf(authenticator, rpId), refused) << rpId;
  }
  entitlements.value.reset();
  EXPECT_EQ(outcomeOf(authenticator, relyingParty), refused) << "a host without the entitlement";
  EXPECT_EQ(source.uses.load(), 0);
  EXPECT_EQ(promptsMade.load(), 0);
}

}  // namespace
}  // namespace platform::linux_passkey

#include "platform/linux/passkey/key_assertion.h"

#include <fido.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/linux/passkey/account_choice.h"
#include "platform/linux/passkey/allow_list.h"
#include "platform/linux/passkey/cbor_byte_string.h"
#include "platform/linux/passkey/client_data.h"
#include "platform/linux/passkey/fido_assertion.h"

namespace platform::linux_passkey {

namespace pp = platform::passkey;

namespace {

constexpr int pinTries = 3;
// libfido2 counts its timeout on a clock of its own, in whole milliseconds, and can give up
// a little before our deadline.
constexpr auto keyClockSlack = std::chrono::milliseconds(50);

enum class Verification { none, builtIn, pin };

std::optional<Verification> verificationFor(fido_dev_t* device,
                                            pp::UserVerificationPreference preference) {
  if (preference == pp::UserVerificationPreference::discouraged) return Verification::none;
  if (fido_dev_has_uv(device)) return Verification::builtIn;
  if (fido_dev_has_pin(device)) return Verification::pin;
  if (preference == pp::UserVerificationPreference::required) return std::nullopt;
  return Verification::none;
}

Assertion prepared(const pp::AssertionRequest& request,
                   const std::optional<std::vector<pp::Bytes>>& allowed,
                   const pp::Bytes& clientData, Verification verification) {
  Assertion assertion(fido_assert_new());
  if (!assertion) return nullptr;
  const int result =
      setUpAssertion(assertion.get(), request.relyingPartyIdentifier, clientData,
                     allowed.value_or(std::vector<pp::Bytes>{}), FIDO_OPT_TRUE,
                     verification == Verification::builtIn ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
  return result == FIDO_OK ? std::move(assertion) : nullptr;
}

pp::Bytes bytes(const unsigned char* data, std::size_t size) {
  return data == nullptr ? pp::Bytes{} : pp::Bytes(data, data + size);
}

// What the assertion is read back against: the client data signed, the allow list sent, and
// who to ask when the key answers with several accounts.
struct Context {
  const std::string& relyingParty;
  const std::string& notice;
  const pp::Bytes& clientData;
  const std::optional<std::vector<pp::Bytes>>& sent;
  Prompts& prompts;
  RequestState& state;
};

Outcome readBack(const fido_assert_t* assertion, const Context& context) {
  if (fido_assert_count(assertion) == 0) return noCredentialsError();
  // With several discoverable credentials the key answers the most recent one first.
  const auto choice =
      chooseAccount(assertion, context.prompts, context.state, context.relyingParty);
  if (const auto* error = std::get_if<pp::AuthorizationError>(&choice)) return *error;
  const auto index = std::get<std::size_t>(choice);
  auto authenticatorData = cborByteStringContent(fido_assert_authdata_ptr(assertion, index),
                                                 fido_assert_authdata_len(assertion, index));
  const auto signature =
      bytes(fido_assert_sig_ptr(assertion, index), fido_assert_sig_len(assertion, index));
  if (!authenticatorData || signature.empty()) {
    return failedError(
        "The security key's answer couldn't be read. Unplug it, plug it in again and retry.");
  }
  auto credentialID =
      bytes(fido_assert_id_ptr(assertion, index), fido_assert_id_len(assertion, index));
  // A CTAP 2.0 key may leave the credential out when the list held only that one.
  if (credentialID.empty() && context.sent && context.sent->size() == 1) {
    credentialID = context.sent->front();
  }
  if (credentialID.empty()) {
    return failedError(
        "The security key's answer couldn't be read. Unplug it, plug it in again and retry.");
  }
  auto userID =
      bytes(fido_assert_user_id_ptr(assertion, index), fido_assert_user_id_len(assertion, index));
  return pp::Authorization{pp::PlatformPublicKeyCredentialAssertion{
      .credentialID = std::move(credentialID),
      .rawClientDataJSON = context.clientData,
      .rawAuthenticatorData = std::move(*authenticatorData),
      .signature = signature,
      .userID = userID.empty() ? std::nullopt : std::optional(std::move(userID)),
  }};
}

// Sends the request to the key and waits for its answer, with a prompt to touch it.
int askKey(OpenedKey& key, fido_assert_t* assertion, const char* pin, Prompts& prompts,
           RequestState& state, const std::string& relyingParty, const std::string& notice) {
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(state.deadline - Clock::now());
  if (remaining.count() <= 0) return FIDO_ERR_RX;
  // A cancel sent to a key with no request pending is lost, so a request cancelled before
  // it reaches the key is not sent at all.
  if (state.cancelled()) return FIDO_ERR_KEEPALIVE_CANCEL;
  fido_dev_set_timeout(key.device(), static_cast<int>(remaining.count()));
  auto prompt = prompts.show(notice + "Touch your security key to sign in to " + relyingParty + ".",
                             [&state] { state.cancel(); });
  const int result = fido_dev_get_assert(key.device(), assertion, pin);
  if (prompt) prompt->close();
  return result;
}

// The outcome of a result that is not a wrong PIN.
Outcome outcomeOf(int result, OpenedKey& key, const fido_assert_t* assertion,
                  const Context& context) {
  const auto& state = context.state;
  if (result == FIDO_OK) return readBack(assertion, context);
  if (state.cancelled()) return cancelledError();
  // A timeout of the key's own I/O looks like any receive fault; our clock tells them
  // apart. The key still waits for a touch, so it is told to stop.
  if (result == FIDO_ERR_RX && Clock::now() + keyClockSlack >= state.deadline) {
    key.cancel();
    return cancelledError();
  }
  return errorForFidoResult(result);
}

// The tries the key has left before it blocks its PIN; nothing when it won't say.
std::optional<int> pinRetries(fido_dev_t* device) {
  int retries = -1;
  if (fido_dev_get_retry_count(device, &retries) != FIDO_OK || retries < 0) return std::nullopt;
  return retries;
}

std::string wrongPinText(std::optional<int> retries) {
  if (!retries) return "Wrong PIN.";
  return "Wrong PIN. " + std::to_string(*retries) + (*retries == 1 ? " try left." : " tries left.");
}

// The allow list to send: the whole list when the key takes it at once; otherwise the one
// credential that a search without the person, list by list, finds on the key.
std::variant<std::vector<pp::Bytes>, pp::AuthorizationError> sendableAllowList(
    OpenedKey& key, const pp::AssertionRequest& request, const pp::Bytes& clientData,
    const std::vector<pp::Bytes>& ids, const RequestState& state) {
  // Even a single id is checked: one longer than the key takes would only fail there.
  const auto limits = allowListLimits(key.device());
  auto batches = allowListBatches(ids, limits);
  if (batches.empty()) return noCredentialsError();
  if (batches.size() == 1) return std::move(batches.front());
  auto found = findListedCredential(key.device(), request.relyingPartyIdentifier, clientData,
                                    batches, state);
  if (auto* id = std::get_if<pp::Bytes>(&found)) return std::vector<pp::Bytes>{std::move(*id)};
  if (state.cancelled() || Clock::now() >= state.deadline) return cancelledError();
  return errorForFidoResult(std::get<int>(found));
}

// The lengths of PIN a key takes, in bytes of its UTF-8 form (CTAP: at most 63 bytes, and at
// least 4 characters, so never fewer than 4 bytes).
constexpr std::size_t shortestPin = 4;
constexpr std::size_t longestPin = 63;
constexpr int emptyAnswersUntilCancelled = 3;

Outcome withPin(OpenedKey& key, fido_assert_t* assertion, const pp::AssertionRequest& request,
                const Context& context) {
  auto& prompts = context.prompts;
  auto& state = context.state;
  std::string error;
  int emptyAnswers = 0;
  for (int keyTries = 0; keyTries < pinTries;) {
    auto answer = prompts.askPin(
        "Enter the PIN of your security key to sign in to " + request.relyingPartyIdentifier + ".",
        error);
    auto& pin = answer.pin;
    if (answer.status != PinAnswer::Status::entered || state.cancelled()) {
      explicit_bzero(pin.data(), pin.size());
      if (answer.status == PinAnswer::Status::unavailable && !state.cancelled()) {
        return noPinPromptError();
      }
      return cancelledError();
    }
    // A prompt that keeps answering nothing is not asked for ever.
    if (pin.empty() && ++emptyAnswers >= emptyAnswersUntilCancelled) return cancelledError();
    // The key would refuse it anyway, at the cost of one of its tries: ask again instead.
    if (pin.size() < shortestPin || pin.size() > longestPin) {
      explicit_bzero(pin.data(), pin.size());
      error = "A security key PIN has 4 to 63 characters.";
      continue;
    }
    ++keyTries;
    const int result = askKey(key, assertion, pin.c_str(), prompts, state,
                              request.relyingPartyIdentifier, context.notice);
    explicit_bzero(pin.data(), pin.size());
    if (result != FIDO_ERR_PIN_INVALID) return outcomeOf(result, key, assertion, context);
    const auto retries = pinRetries(key.device());
    if (retries == 0) return errorForFidoResult(FIDO_ERR_PIN_BLOCKED);
    error = wrongPinText(retries);
  }
  return failedError("Wrong PIN three times. Check your security key's PIN, then try again.");
}

}  // namespace

bool holdsListedCredential(OpenedKey& key, const pp::AssertionRequest& request,
                           const std::string& origin, const RequestState& state) {
  if (!request.allowedCredentials || request.allowedCredentials->empty()) return false;
  const auto batches = allowListBatches(*request.allowedCredentials, allowListLimits(key.device()));
  if (batches.empty()) return false;
  const auto found = findListedCredential(key.device(), request.relyingPartyIdentifier,
                                          clientDataJSON(request, origin), batches, state);
  return std::holds_alternative<pp::Bytes>(found);
}

Outcome assertOnKey(OpenedKey& key, const pp::AssertionRequest& request, const std::string& origin,
                    Prompts& prompts, RequestState& state, const std::string& notice) {
  const auto verification = verificationFor(key.device(), request.userVerificationPreference);
  if (!verification) {
    return failedError(
        "This security key can't verify who you are. Set a PIN on it, then try again.");
  }
  const auto clientData = clientDataJSON(request, origin);
  auto allowed = request.allowedCredentials;
  if (allowed && !allowed->empty()) {
    auto listed = sendableAllowList(key, request, clientData, *allowed, state);
    if (auto* error = std::get_if<pp::AuthorizationError>(&listed)) return *error;
    allowed = std::get<std::vector<pp::Bytes>>(std::move(listed));
  }
  const auto assertion = prepared(request, allowed, clientData, *verification);
  if (!assertion) {
    return failedError("The sign-in request couldn't be prepared for the security key.");
  }
  const Context context{
      request.relyingPartyIdentifier, notice, clientData, allowed, prompts, state};
  if (*verification == Verification::pin) return withPin(key, assertion.get(), request, context);
  const int result =
      askKey(key, assertion.get(), nullptr, prompts, state, request.relyingPartyIdentifier, notice);
  return outcomeOf(result, key, assertion.get(), context);
}

}  // namespace platform::linux_passkey

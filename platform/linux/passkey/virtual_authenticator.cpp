/*
 * Answers passkey assertion requests with keys held in memory. A controller posts a copy of its
 * request, with its delegate, to a queue; one worker thread takes the jobs in order, signs with a
 * credential that fits and hands the delegate an assertion or an error. One lock guards the queue,
 * the credentials and the two state flags, and it is released while signing and while the delegate
 * is called.
 */
#include "platform/linux/passkey/virtual_authenticator.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "passkey/base64url.h"

namespace platform::linux_passkey {

namespace pp = platform::passkey;

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// The key is shared so that a copied credential can still sign after the lock is released,
// whatever happens to the stored one.
struct Credential {
  std::string relyingParty;
  pp::Bytes id;
  pp::Bytes userHandle;
  std::shared_ptr<EVP_PKEY> key;
  std::uint32_t signCount = 0;
};

struct Job {
  pp::AssertionRequest request;
  std::weak_ptr<pp::AuthorizationControllerDelegate> delegate;
};

// Bits 0 and 2 of the WebAuthn flags byte; both set give 0x05.
constexpr std::uint8_t userPresent = 0x01;
constexpr std::uint8_t userVerified = 0x04;

pp::Bytes sha256(std::string_view data) {
  pp::Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

// The ordered JSON type keeps the members as written here, and invalid UTF-8 is replaced instead
// of making dump() throw. The signature covers a hash of exactly these bytes, so they must reach
// the delegate unchanged.
pp::Bytes clientDataJSON(const pp::AssertionRequest& request) {
  const auto text =
      nlohmann::ordered_json{
          {"type", "webauthn.get"},
          {"challenge", ::passkey::base64urlEncode(request.challenge)},
          {"origin", "https://" + request.relyingPartyIdentifier},
          {"crossOrigin", false},
      }
          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return {text.begin(), text.end()};
}

// Lays out 37 bytes: the 32-byte hash of the relying party, one flags byte and the sign count in
// four bytes, highest first. A count of 258 ends the data with 00 00 01 02.
pp::Bytes authenticatorData(const pp::AssertionRequest& request, std::uint32_t signCount) {
  auto data = sha256(request.relyingPartyIdentifier);
  const bool verified =
      request.userVerificationPreference != pp::UserVerificationPreference::discouraged;
  data.push_back(static_cast<std::uint8_t>(userPresent | (verified ? userVerified : 0)));
  for (int shift = 24; shift >= 0; shift -= 8) {
    data.push_back(static_cast<std::uint8_t>(signCount >> shift));
  }
  return data;
}

// ES256: ECDSA P-256 with SHA-256 over the message, DER-encoded.
std::optional<pp::Bytes> sign(EVP_PKEY* key, const pp::Bytes& message) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
    return std::nullopt;
  }
  pp::Bytes signature(length);
  if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
      1) {
    return std::nullopt;
  }
  // The first EVP_DigestSign call gave only the largest possible size. A DER signature is often
  // shorter, so the unused tail is cut off.
  signature.resize(length);
  return signature;
}

// The relying party must match as an exact string; nothing is made canonical here.
bool allows(const pp::AssertionRequest& request, const Credential& credential) {
  if (credential.relyingParty != request.relyingPartyIdentifier) return false;
  // No list, or an empty one, leaves the choice to the authenticator.
  if (!request.allowedCredentials || request.allowedCredentials->empty()) return true;
  const auto& allowed = *request.allowedCredentials;
  return std::find(allowed.begin(), allowed.end(), credential.id) != allowed.end();
}

pp::AuthorizationError authenticatorError(std::string description) {
  return {.domain = std::string(pp::authorizationErrorDomain),
          .code = pp::authorizationErrorFailed,
          .localizedDescription = std::move(description)};
}

}  // namespace

struct VirtualAuthenticator::Worker {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Job> jobs;
  std::vector<Credential> credentials;
  // True from taking a job until its delegate call has returned, so a stop waits for the delivery
  // as well.
  bool running = false;
  bool stopping = false;
  std::thread thread;

  void post(Job job) {
    {
      std::lock_guard guard(lock);
      jobs.push_back(std::move(job));
    }
    changed.notify_all();
  }

  void run() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return stopping || !jobs.empty(); });
      // Checked before the queue is touched, so jobs still queued at a stop are dropped.
      if (stopping) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      running = true;
      auto outcome = perform(job.request, guard);
      // The delegate runs unlocked: it may perform another request, and post() takes this same
      // lock.
      guard.unlock();
      deliver(job.delegate, outcome);
      guard.lock();
      running = false;
      changed.notify_all();
    }
  }

  // Picks the credential and takes its next sign count under the lock, and signs outside it.
  std::variant<pp::Authorization, pp::AuthorizationError> perform(
      const pp::AssertionRequest& request, std::unique_lock<std::mutex>& guard) {
    // When several credentials fit, the one provisioned first is used.
    const auto found = std::find_if(credentials.begin(), credentials.end(),
                                    [&](const Credential& c) { return allows(request, c); });
    if (found == credentials.end()) {
      return authenticatorError("No credentials available for login.");
    }
    const auto credential = [&] {
      auto copy = *found;
      // Raises the stored count and copies the new value, so a fresh credential's first assertion
      // carries 1. A failed signature still uses up its number.
      copy.signCount = ++found->signCount;
      return copy;
    }();
    // `found` must not be used from here on: provision() may now grow the vector and move its
    // elements.
    guard.unlock();

    auto clientData = clientDataJSON(request);
    auto authData = authenticatorData(request, credential.signCount);
    auto message = authData;
    const auto clientDataHash =
        sha256({reinterpret_cast<const char*>(clientData.data()), clientData.size()});
    // What is signed is the authenticator data followed by the client data's hash, 37 + 32 = 69
    // bytes.
    message.insert(message.end(), clientDataHash.begin(), clientDataHash.end());
    auto signature = sign(credential.key.get(), message);
    // run() expects the lock held again on return, on failure too.
    guard.lock();
    if (!signature) return authenticatorError("The authenticator couldn't sign the assertion.");
    return pp::Authorization{pp::PlatformPublicKeyCredentialAssertion{
        .credentialID = credential.id,
        .rawClientDataJSON = std::move(clientData),
        .rawAuthenticatorData = std::move(authData),
        .signature = std::move(*signature),
        .userID = credential.userHandle,
    }};
  }

  static void deliver(const std::weak_ptr<pp::AuthorizationControllerDelegate>& weakDelegate,
                      const std::variant<pp::Authorization, pp::AuthorizationError>& outcome) {
    const auto delegate = weakDelegate.lock();
    // A job does not keep its delegate alive; with the delegate gone, the outcome is dropped.
    if (!delegate) return;
    if (const auto* authorization = std::get_if<pp::Authorization>(&outcome)) {
      delegate->authorizationControllerDidCompleteWithAuthorization(*authorization);
    } else {
      delegate->authorizationControllerDidCompleteWithError(
          std::get<pp::AuthorizationError>(outcome));
    }
  }
};

namespace {

class VirtualController final : public pp::AuthorizationController {
 public:
  VirtualController(std::shared_ptr<VirtualAuthenticator::Worker> runner,
                    pp::AssertionRequest assertionRequest)
      : worker(std::move(runner)), request(std::move(assertionRequest)) {}

  void setDelegate(std::weak_ptr<pp::AuthorizationControllerDelegate> newDelegate) override {
    delegate = std::move(newDelegate);
  }
  // There is no prompt to present.
  void setPresentationContextProvider(std::weak_ptr<pp::PresentationContextProviding>) override {}
  // Posts the delegate as it is now, so it must be set before this call; a later change does not
  // reach a job already queued.
  void performRequests() override { worker->post({request, delegate}); }

 private:
  std::shared_ptr<VirtualAuthenticator::Worker> worker;
  pp::AssertionRequest request;
  std::weak_ptr<pp::AuthorizationControllerDelegate> delegate;
};

}  // namespace

VirtualAuthenticator::VirtualAuthenticator() : worker(std::make_shared<Worker>()) {
  // The thread gets a plain pointer, which stays valid because the destructor joins it before
  // letting go of the worker.
  worker->thread = std::thread([w = worker.get()] { w->run(); });
}

VirtualAuthenticator::~VirtualAuthenticator() {
  stopAfterCurrentRequest();
  worker->thread.join();
}

void VirtualAuthenticator::stopAfterCurrentRequest() {
  std::unique_lock guard(worker->lock);
  // The lock stays held from the end of this wait until `stopping` is set, so no job can start in
  // between. Not to be called from a delegate callback: that runs on the worker thread with
  // `running` set, and the wait would never end.
  worker->changed.wait(guard, [&] { return !worker->running; });
  worker->stopping = true;
  worker->changed.notify_all();
}

std::optional<VirtualAuthenticator::ProvisionedCredential> VirtualAuthenticator::provision(
    const std::string& relyingParty, pp::Bytes userHandle) {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  pp::Bytes id(16);
  if (!key || RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) return std::nullopt;
  const int length = i2d_PUBKEY(key.get(), nullptr);
  pp::Bytes publicKey(static_cast<std::size_t>(std::max(length, 0)));
  // i2d_PUBKEY moves the pointer it is given past the bytes it writes, so it gets a copy of the
  // buffer's address.
  auto* out = publicKey.data();
  if (length <= 0 || i2d_PUBKEY(key.get(), &out) != length) return std::nullopt;
  // Taken only once the key and ID are ready, so generating them does not hold up the worker.
  std::lock_guard guard(worker->lock);
  worker->credentials.push_back({.relyingParty = relyingParty,
                                 .id = id,
                                 .userHandle = std::move(userHandle),
                                 .key = std::shared_ptr<EVP_PKEY>(key.release(), KeyDeleter{})});
  return ProvisionedCredential{.credentialID = std::move(id), .publicKey = std::move(publicKey)};
}

std::shared_ptr<pp::AuthorizationController> VirtualAuthenticator::authorizationController(
    pp::AssertionRequest request) {
  // The controller shares the worker, so it may outlive the authenticator: a request performed
  // then is queued but gets no outcome.
  return std::make_shared<VirtualController>(worker, std::move(request));
}

}  // namespace platform::linux_passkey

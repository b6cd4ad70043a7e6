#include "platform/linux/passkey/fido_authenticator.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/passkey/fido_library.h"
#include "platform/linux/passkey/fido_outcome.h"
#include "platform/linux/passkey/key_assertion.h"
#include "platform/linux/passkey/key_choice.h"
#include "platform/linux/passkey/relying_party_approval.h"
#include "platform/linux/passkey/request_state.h"

namespace platform::linux_passkey {

namespace pp = platform::passkey;

namespace {

// The request as the key gets it, with its relying party in canonical form, and the origin
// of its client data; nothing when the host's entitlement does not approve the relying party.
std::optional<std::pair<pp::AssertionRequest, std::string>> approved(
    const pp::AssertionRequest& request, const pp::Entitlements& entitlements) {
  const auto domains = entitlements.stringListValue(pp::associatedDomainsEntitlement);
  if (!domains) return std::nullopt;
  const auto approval = approveRelyingParty(request.relyingPartyIdentifier, *domains);
  if (!approval) return std::nullopt;
  auto forKey = request;
  forKey.relyingPartyIdentifier = approval->relyingParty;
  return std::pair{std::move(forKey), "https://" + approval->approvingDomain};
}

bool isNoCredentials(const Outcome& outcome) {
  const auto* error = std::get_if<pp::AuthorizationError>(&outcome);
  return error != nullptr &&
         error->localizedDescription == noCredentialsError().localizedDescription;
}

Outcome runRequest(FidoDeviceSource& source, Prompts& prompts, const pp::AssertionRequest& request,
                   const std::string& origin, RequestState& state) {
  const auto& relyingParty = request.relyingPartyIdentifier;
  SilentProbe holdsCredential;
  if (request.allowedCredentials && !request.allowedCredentials->empty()) {
    holdsCredential = [&](OpenedKey& key) {
      return holdsListedCredential(key, request, origin, state);
    };
  }
  // Keys the person chose that hold nothing for the site: the request goes on with another.
  std::vector<std::string> refused;
  std::string notice;
  for (;;) {
    auto choice = chooseKey(source, prompts, state, relyingParty, refused, holdsCredential, notice);
    if (auto* error = std::get_if<pp::AuthorizationError>(&choice)) return *error;
    const auto chosen = std::get<KeyChoice>(std::move(choice));
    auto outcome = assertOnKey(*chosen.key, request, origin, prompts, state, notice);
    if (!chosen.amongSeveral || !isNoCredentials(outcome)) return outcome;
    refused.push_back(chosen.name);
    notice = "That security key has no passkey for " + relyingParty + ". ";
  }
}

void deliver(const std::weak_ptr<pp::AuthorizationControllerDelegate>& weakDelegate,
             const Outcome& outcome) {
  const auto delegate = weakDelegate.lock();
  if (!delegate) return;
  if (const auto* authorization = std::get_if<pp::Authorization>(&outcome)) {
    delegate->authorizationControllerDidCompleteWithAuthorization(*authorization);
  } else {
    delegate->authorizationControllerDidCompleteWithError(
        std::get<pp::AuthorizationError>(outcome));
  }
}

}  // namespace

struct FidoAuthenticator::Workers {
  Workers(FidoDeviceSource& keys, PromptsFactory prompts, const pp::Entitlements& host,
          std::chrono::milliseconds lifetime)
      : source(keys),
        makePrompts(std::move(prompts)),
        entitlements(host),
        requestLifetime(lifetime) {}

  FidoDeviceSource& source;
  const PromptsFactory makePrompts;
  const pp::Entitlements& entitlements;
  const std::chrono::milliseconds requestLifetime;
  std::mutex lock;
  std::condition_variable idle;
  std::vector<std::shared_ptr<RequestState>> running;
  // A worker's thread outlives its request: the exit handlers of the libraries it used
  // (libfido2's crypto library among them) run after it has finished. So every thread is
  // joined, the last one to finish by whoever waits for the workers, each earlier one by
  // the next to finish, and nothing that unloads those libraries passes a thread inside them.
  std::vector<std::thread> threads;
  std::optional<std::thread> lastFinished;

  void start(const std::shared_ptr<RequestState>& state, std::function<void()> work) {
    // Under the lock, so that the worker finds its own thread here when it finishes; the
    // request counts as running only once its thread exists.
    std::lock_guard guard(lock);
    threads.emplace_back(std::move(work));
    running.push_back(state);
  }
  void finished(const std::shared_ptr<RequestState>& state) {
    std::optional<std::thread> previous;
    {
      std::lock_guard guard(lock);
      std::erase(running, state);
      const auto self = std::find_if(threads.begin(), threads.end(), [](const std::thread& t) {
        return t.get_id() == std::this_thread::get_id();
      });
      previous = std::exchange(lastFinished, std::move(*self));
      threads.erase(self);
    }
    if (previous) previous->join();
    idle.notify_all();
  }
  // Waits until no request runs and every worker's thread has ended, or `limit` passes.
  bool waitUntilIdle(std::optional<std::chrono::milliseconds> limit) {
    std::optional<std::thread> last;
    {
      std::unique_lock guard(lock);
      const auto none = [&] { return running.empty(); };
      if (!limit) {
        idle.wait(guard, none);
      } else if (!idle.wait_for(guard, *limit, none)) {
        return false;
      }
      last = std::exchange(lastFinished, std::nullopt);
    }
    // Past its request, so it ends at once; it has joined every earlier worker.
    if (last) last->join();
    return true;
  }
};

namespace {

class FidoController final : public pp::AuthorizationController {
 public:
  FidoController(std::shared_ptr<FidoAuthenticator::Workers> owner, pp::AssertionRequest assertion)
      : workers(std::move(owner)), request(std::move(assertion)) {}

  void setDelegate(std::weak_ptr<pp::AuthorizationControllerDelegate> newDelegate) override {
    delegate = std::move(newDelegate);
  }
  void setPresentationContextProvider(
      std::weak_ptr<pp::PresentationContextProviding> newProvider) override {
    provider = std::move(newProvider);
  }

  void performRequests() override {
    pp::PresentationAnchor anchor;
    if (const auto p = provider.lock()) anchor = p->presentationAnchorForAuthorizationController();
    state = std::make_shared<RequestState>(Clock::now() + workers->requestLifetime);
    workers->start(state, [w = workers, s = state, r = request, d = delegate, anchor] {
      Outcome outcome = notAssociatedError();
      if (const auto forKey = approved(r, w->entitlements)) {
        // Prompts go away before the outcome does, so nothing stays on screen after it.
        const std::shared_ptr<Prompts> prompts = w->makePrompts(anchor, s->deadline);
        s->track(prompts);
        outcome = runRequest(w->source, *prompts, forKey->first, forKey->second, *s);
      }
      s->finish();
      deliver(d, outcome);
      w->finished(s);
    });
  }

  void cancel() override {
    if (state) state->cancel();
  }

 private:
  const std::shared_ptr<FidoAuthenticator::Workers> workers;
  const pp::AssertionRequest request;
  std::weak_ptr<pp::AuthorizationControllerDelegate> delegate;
  std::weak_ptr<pp::PresentationContextProviding> provider;
  std::shared_ptr<RequestState> state;
};

}  // namespace

FidoAuthenticator::FidoAuthenticator(FidoDeviceSource& keys, PromptsFactory prompts,
                                     const pp::Entitlements& entitlements,
                                     std::chrono::milliseconds requestLifetime)
    : workers(std::make_shared<Workers>(keys, std::move(prompts), entitlements, requestLifetime)) {
  initialiseFido();
}

FidoAuthenticator::~FidoAuthenticator() {
  cancelAll();
  workers->waitUntilIdle(std::nullopt);
}

std::shared_ptr<pp::AuthorizationController> FidoAuthenticator::authorizationController(
    pp::AssertionRequest request) {
  return std::make_shared<FidoController>(workers, std::move(request));
}

void FidoAuthenticator::cancelAll() {
  std::vector<std::shared_ptr<RequestState>> running;
  {
    std::lock_guard guard(workers->lock);
    running = workers->running;
  }
  for (const auto& state : running) state->cancel();
}

bool FidoAuthenticator::waitForWorkers(std::chrono::milliseconds limit) {
  return workers->waitUntilIdle(limit);
}

}  // namespace platform::linux_passkey

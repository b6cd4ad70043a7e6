/*
 * Plays an authenticator from a queue of outcomes, one for each performed request. A controller
 * records its request and takes the next outcome through performed, then hands a completion to
 * deliver, and the authenticator's thread runs these in order, so a delegate is never called from
 * inside performRequests. With the queue empty, a fallback authenticator may take the request, and
 * its answers return through the same thread. Controllers and relays hold a plain reference to the
 * authenticator, which must outlive their use of it.
 */
#include "tests/fakes/passkey/scripted_authenticator.h"

#include <algorithm>

namespace fakes::passkey {

namespace {

// Calls the right delegate operation for an outcome, if the delegate still lives.
void complete(const std::weak_ptr<pp::AuthorizationControllerDelegate>& weakDelegate,
              const ScriptedOutcome& outcome) {
  // The locked pointer also keeps the delegate alive until the call returns.
  const auto delegate = weakDelegate.lock();
  if (!delegate) return;
  // NeverCompletes matches none of these branches, so its request gets no callback.
  if (const auto* error = std::get_if<pp::AuthorizationError>(&outcome)) {
    delegate->authorizationControllerDidCompleteWithError(*error);
  } else if (const auto* authorization = std::get_if<pp::Authorization>(&outcome)) {
    delegate->authorizationControllerDidCompleteWithAuthorization(*authorization);
  } else if (std::holds_alternative<pp::OtherCredential>(outcome)) {
    delegate->authorizationControllerDidCompleteWithAuthorization({pp::OtherCredential{}});
  }
}

// Stands between the fallback's controller and the real delegate, so that the fallback's
// outcomes also pass through the scripted authenticator's thread.
class RelayDelegate final : public pp::AuthorizationControllerDelegate {
 public:
  RelayDelegate(ScriptedAuthenticator& owner,
                std::weak_ptr<pp::AuthorizationControllerDelegate> target)
      : authenticator(owner), delegate(std::move(target)) {}

  void authorizationControllerDidCompleteWithAuthorization(
      const pp::Authorization& authorization) override {
    // The closure copies the target and the result and does not capture the relay, because both
    // the relay and the caller's reference may be gone when the thread runs it.
    authenticator.deliver([d = delegate, authorization] { complete(d, authorization); });
  }
  void authorizationControllerDidCompleteWithError(const pp::AuthorizationError& error) override {
    authenticator.deliver([d = delegate, error] { complete(d, error); });
  }

 private:
  ScriptedAuthenticator& authenticator;
  std::weak_ptr<pp::AuthorizationControllerDelegate> delegate;
};

// Carries one assertion request. The delegate and provider must be set before performRequests,
// which copies the delegate into the delivery; a later setDelegate does not redirect it.
class ScriptedController final : public pp::AuthorizationController {
 public:
  ScriptedController(ScriptedAuthenticator& owner, pp::AssertionRequest assertionRequest)
      : authenticator(owner), request(std::move(assertionRequest)) {}

  void setDelegate(std::weak_ptr<pp::AuthorizationControllerDelegate> d) override {
    delegate = std::move(d);
  }
  void setPresentationContextProvider(std::weak_ptr<pp::PresentationContextProviding> p) override {
    provider = std::move(p);
  }

  void performRequests() override {
    std::optional<pp::PresentationAnchor> anchor;
    // The anchor stays empty when the provider is unset or gone. The provider is asked before
    // performed takes the authenticator's lock, so it may call the authenticator itself.
    if (const auto p = provider.lock()) anchor = p->presentationAnchorForAuthorizationController();
    auto outcome = authenticator.performed({request, anchor}, delegate);
    // A scripted NeverCompletes counts as an outcome too, so such a request stays silent and does
    // not go to the fallback.
    if (outcome) {
      authenticator.deliver([d = delegate, o = std::move(*outcome)] { complete(d, o); });
      return;
    }
    auto* fallback = authenticator.fallbackAuthenticator();
    if (fallback == nullptr) {
      authenticator.deliver([d = delegate] {
        complete(d, pp::AuthorizationError{.domain = "ScriptedAuthenticator",
                                           .code = 1,
                                           .localizedDescription = "No outcome was scripted."});
      });
      return;
    }
    // Must be a member: the delegate is passed on as a weak pointer, so a local relay would expire
    // on return, before a later answer from the fallback. The controller is kept as well, so that
    // cancel can reach it.
    relay = std::make_shared<RelayDelegate>(authenticator, delegate);
    fallbackController = fallback->authorizationController(request);
    fallbackController->setDelegate(relay);
    fallbackController->setPresentationContextProvider(provider);
    fallbackController->performRequests();
  }

  // Scripted outcomes come on their own; only the fallback's request can be cut short.
  void cancel() override {
    if (fallbackController) fallbackController->cancel();
  }

 private:
  ScriptedAuthenticator& authenticator;
  pp::AssertionRequest request;
  std::weak_ptr<pp::AuthorizationControllerDelegate> delegate;
  std::weak_ptr<pp::PresentationContextProviding> provider;
  std::shared_ptr<RelayDelegate> relay;
  std::shared_ptr<pp::AuthorizationController> fallbackController;
};

}  // namespace

// The thread starts during construction. That works because `thread` is declared last in the
// class, so the lock, the queues and the flags that run uses are already initialized.
ScriptedAuthenticator::ScriptedAuthenticator(pp::Authenticator* fallbackAuthenticator)
    : fallback(fallbackAuthenticator), thread([this] { run(); }) {}

// A delivery in progress is finished and those still queued are dropped. This must not run on the
// authenticator's own thread, which cannot join itself.
ScriptedAuthenticator::~ScriptedAuthenticator() {
  {
    std::lock_guard guard(lock);
    // Set under the lock, so the change cannot slip in between the thread's check of its condition
    // and its going to sleep.
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void ScriptedAuthenticator::script(ScriptedOutcome outcome) {
  std::lock_guard guard(lock);
  scripted.push_back(std::move(outcome));
}

std::optional<RecordedRequest> ScriptedAuthenticator::lastRequest() const {
  std::lock_guard guard(lock);
  return last;
}

// Counts requests, not distinct delegates: one live delegate that performed two requests counts as
// 2.
std::size_t ScriptedAuthenticator::liveDelegates() const {
  std::lock_guard guard(lock);
  return static_cast<std::size_t>(std::count_if(delegates.begin(), delegates.end(),
                                                [](const auto& d) { return !d.expired(); }));
}

// A delivery the thread has already taken from the queue still runs.
void ScriptedAuthenticator::pause() {
  std::lock_guard guard(lock);
  paused = true;
}

void ScriptedAuthenticator::resume() {
  {
    std::lock_guard guard(lock);
    paused = false;
  }
  changed.notify_all();
}

std::shared_ptr<pp::AuthorizationController> ScriptedAuthenticator::authorizationController(
    pp::AssertionRequest request) {
  return std::make_shared<ScriptedController>(*this, std::move(request));
}

// Records the request even when nothing is scripted for it. Outcomes are matched in the order
// requests are performed, not the order their controllers were made.
std::optional<ScriptedOutcome> ScriptedAuthenticator::performed(
    RecordedRequest request, std::weak_ptr<pp::AuthorizationControllerDelegate> delegate) {
  std::lock_guard guard(lock);
  last = std::move(request);
  // Expired entries do not affect liveDelegates, so they can be dropped to keep the list short.
  std::erase_if(delegates, [](const auto& d) { return d.expired(); });
  delegates.push_back(std::move(delegate));
  if (scripted.empty()) return std::nullopt;
  auto outcome = std::move(scripted.front());
  scripted.pop_front();
  return outcome;
}

void ScriptedAuthenticator::deliver(std::function<void()> delivery) {
  {
    std::lock_guard guard(lock);
    deliveries.push_back(std::move(delivery));
  }
  changed.notify_all();
}

void ScriptedAuthenticator::run() {
  std::unique_lock guard(lock);
  for (;;) {
    // Stopping is tested apart from the pause, so a paused authenticator can still be destroyed.
    changed.wait(guard, [&] { return stopping || (!paused && !deliveries.empty()); });
    if (stopping) return;
    auto delivery = std::move(deliveries.front());
    deliveries.pop_front();
    // Released during the delivery, because the delegate may script an outcome or perform another
    // request, and both take this non-recursive lock.
    guard.unlock();
    delivery();
    guard.lock();
  }
}

}  // namespace fakes::passkey

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "platform/passkey_authenticator.h"

namespace fakes::passkey {

namespace pp = platform::passkey;

// A request that never gets an outcome.
struct NeverCompletes {};

using ScriptedOutcome =
    std::variant<pp::AuthorizationError, pp::OtherCredential, pp::Authorization, NeverCompletes>;

struct RecordedRequest {
  pp::AssertionRequest request;
  std::optional<pp::PresentationAnchor> anchor;
};

// An authenticator whose outcomes a test scripts, one per performed request in order.
// Requests with nothing scripted go to `fallback`, or fail when there is none. Every
// outcome reaches its delegate on this authenticator's own thread, which `pause` holds.
class ScriptedAuthenticator final : public pp::Authenticator {
 public:
  explicit ScriptedAuthenticator(pp::Authenticator* fallback = nullptr);
  ~ScriptedAuthenticator() override;
  ScriptedAuthenticator(const ScriptedAuthenticator&) = delete;
  ScriptedAuthenticator& operator=(const ScriptedAuthenticator&) = delete;

  void script(ScriptedOutcome outcome);
  std::optional<RecordedRequest> lastRequest() const;
  // How many performed requests still have a live delegate.
  std::size_t liveDelegates() const;
  // Holds every outcome back until `resume`.
  void pause();
  void resume();

  std::shared_ptr<pp::AuthorizationController> authorizationController(
      pp::AssertionRequest request) override;

  // Internal to the controllers this authenticator makes.
  std::optional<ScriptedOutcome> performed(RecordedRequest request,
                                           std::weak_ptr<pp::AuthorizationControllerDelegate>);
  void deliver(std::function<void()> delivery);
  pp::Authenticator* fallbackAuthenticator() const { return fallback; }

 private:
  void run();

  pp::Authenticator* const fallback;
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<ScriptedOutcome> scripted;
  std::optional<RecordedRequest> last;
  std::vector<std::weak_ptr<pp::AuthorizationControllerDelegate>> delegates;
  std::deque<std::function<void()>> deliveries;
  bool paused = false;
  bool stopping = false;
  std::thread thread;
};

}  // namespace fakes::passkey

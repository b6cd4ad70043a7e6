/*
 * Connects one authorization controller to one completion callback: `start` builds and launches
 * the request, and the delegate methods turn its outcome into text for `done`.
 */
#include "passkey/ceremony.h"

#include "passkey/assertion_request.h"
#include "passkey/authorization_result.h"
#include "passkey/result_text.h"
#include "passkey/services.h"

namespace passkey {

namespace pp = platform::passkey;

PasskeyCeremony::PasskeyCeremony(pp::PresentationAnchor anchor, Done completion)
    : window(anchor), done(std::move(completion)) {}

void PasskeyCeremony::start(const nlohmann::json& options) {
  auto request = assertionRequest(options);
  if (!request) {
    // Runs `done` before `start` returns; `controller` stays null, so a later `cancel` does
    // nothing.
    done(failure(failures::noChallenge));
    return;
  }
  controller = services().authenticator->authorizationController(std::move(*request));
  // The ceremony owns the controller, so it hands out weak references to itself to avoid an
  // ownership cycle. Both must be set before the request is performed.
  controller->setDelegate(weak_from_this());
  controller->setPresentationContextProvider(weak_from_this());
  controller->performRequests();
}

void PasskeyCeremony::cancel() {
  if (controller) controller->cancel();
}

pp::PresentationAnchor PasskeyCeremony::presentationAnchorForAuthorizationController() {
  return window;
}

void PasskeyCeremony::authorizationControllerDidCompleteWithAuthorization(
    const pp::Authorization& authorization) {
  done(resultForAuthorization(authorization));
}

void PasskeyCeremony::authorizationControllerDidCompleteWithError(
    const pp::AuthorizationError& error) {
  done(resultForError(error));
}

}  // namespace passkey

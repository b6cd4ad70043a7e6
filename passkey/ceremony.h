#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/passkey_authenticator.h"
#include "platform/passkey_window.h"

namespace passkey {

// One passkey assertion in flight: builds the request from the options, runs it over
// `window`, and turns its one outcome into a result text for `done`.
class PasskeyCeremony final : public platform::passkey::AuthorizationControllerDelegate,
                              public platform::passkey::PresentationContextProviding,
                              public std::enable_shared_from_this<PasskeyCeremony> {
 public:
  using Done = std::function<void(const std::string& resultText)>;

  PasskeyCeremony(platform::passkey::PresentationAnchor anchor, Done completion);

  // Reports every outcome through `done`: at once when the options have no usable
  // challenge, otherwise later from one of the delegate operations. Call once, on a
  // ceremony owned by a shared_ptr.
  void start(const nlohmann::json& options);

  // Cancels the running request, for when nobody waits for its outcome any more.
  void cancel();

  platform::passkey::PresentationAnchor presentationAnchorForAuthorizationController() override;
  void authorizationControllerDidCompleteWithAuthorization(
      const platform::passkey::Authorization& authorization) override;
  void authorizationControllerDidCompleteWithError(
      const platform::passkey::AuthorizationError& error) override;

 private:
  const platform::passkey::PresentationAnchor window;
  const Done done;
  std::shared_ptr<platform::passkey::AuthorizationController> controller;
};

}  // namespace passkey

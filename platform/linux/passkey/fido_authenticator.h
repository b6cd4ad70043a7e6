#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/linux/passkey/fido_device_source.h"
#include "platform/linux/passkey/prompts.h"
#include "platform/passkey_authenticator.h"
#include "platform/passkey_entitlements.h"

namespace platform::linux_passkey {

// The authenticator of a Linux desktop: FIDO2 security keys through libfido2. Each
// performed request runs on a worker thread of its own, which delivers its one outcome to
// the delegate. As the system does for its own authenticator, a request whose relying party
// the host's web-credentials domains do not approve is refused before any key or prompt is
// touched, and the client data names the host's approving domain as its origin.
class FidoAuthenticator final : public passkey::Authenticator {
 public:
  // Makes what a request shows to the person, over the window the request gives, until the
  // request's deadline.
  using PromptsFactory = std::function<std::unique_ptr<Prompts>(
      passkey::PresentationAnchor, std::chrono::steady_clock::time_point deadline)>;

  // A request that has not ended `requestLifetime` after it started ends as cancelled,
  // whatever it is waiting for. `entitlements` are the host's, read for every request.
  FidoAuthenticator(FidoDeviceSource& keys, PromptsFactory prompts,
                    const passkey::Entitlements& entitlements,
                    std::chrono::milliseconds requestLifetime = std::chrono::minutes(2));
  // Cancels the requests still running and waits for their workers.
  ~FidoAuthenticator() override;
  FidoAuthenticator(const FidoAuthenticator&) = delete;
  FidoAuthenticator& operator=(const FidoAuthenticator&) = delete;

  std::shared_ptr<passkey::AuthorizationController> authorizationController(
      passkey::AssertionRequest request) override;

  // Cancels every running request on its key; each still delivers its outcome.
  void cancelAll();
  // Waits until no worker runs, or `limit` passes; true when none runs.
  bool waitForWorkers(std::chrono::milliseconds limit);

  struct Workers;

 private:
  std::shared_ptr<Workers> workers;
};

}  // namespace platform::linux_passkey

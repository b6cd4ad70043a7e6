#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// A platform authenticator in software, like the virtual authenticators browsers offer for
// testing: P-256 keys held in memory, ES256 assertions built and signed on a worker thread
// of its own, exactly one outcome per performed request. It starts with no credentials.
class VirtualAuthenticator final : public passkey::Authenticator {
 public:
  struct ProvisionedCredential {
    passkey::Bytes credentialID;
    // The public key as DER SubjectPublicKeyInfo.
    passkey::Bytes publicKey;
  };

  VirtualAuthenticator();
  // Stops the worker after the request it is running; queued requests get no outcome.
  ~VirtualAuthenticator() override;
  VirtualAuthenticator(const VirtualAuthenticator&) = delete;
  VirtualAuthenticator& operator=(const VirtualAuthenticator&) = delete;

  // Creates a credential for the relying party with a fresh key pair and a random ID;
  // nothing if the crypto library fails.
  std::optional<ProvisionedCredential> provision(const std::string& relyingParty,
                                                 passkey::Bytes userHandle);

  std::shared_ptr<passkey::AuthorizationController> authorizationController(
      passkey::AssertionRequest request) override;

  // Lets the running request finish and starts no other. For process exit, before the
  // crypto library's own exit handlers run.
  void stopAfterCurrentRequest();

  struct Worker;

 private:
  std::shared_ptr<Worker> worker;
};

}  // namespace platform::linux_passkey

#pragma once

#include <cbor.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/passkey/soft_key/ec_key.h"
#include "tests/passkey/soft_key/key_options.h"

namespace soft_key {

// What the key answers to one CBOR command: a status and a CBOR body, or, when the
// command needs a touch that will not come, that it is waiting for one.
struct Reply {
  std::uint8_t status = 0;
  std::vector<std::uint8_t> body;
  bool awaitingTouch = false;
};

struct IssuedCredential {
  std::vector<std::uint8_t> id;
  std::vector<std::uint8_t> subjectPublicKeyInfo;
};

// The CTAP2 commands of one software security key: getInfo, getAssertion,
// getNextAssertion, clientPIN, and makeCredential as far as touch selection uses it.
// Thread-safe.
class Authenticator {
 public:
  explicit Authenticator(const KeyOptions& options);

  // `request` is the command byte followed by its CBOR parameters.
  Reply handle(std::span<const std::uint8_t> request);

  std::vector<IssuedCredential> credentials() const;
  const KeyOptions& options() const { return options_; }
  int pinRetries() const;
  // How many times the person's presence has been given (touches), since the key was made.
  int touches() const;

 private:
  struct Credential {
    std::vector<std::uint8_t> id;
    std::string rpId;
    std::vector<std::uint8_t> userHandle;
    bool discoverable;
    std::string userName;
    std::string displayName;
    EcKey key;
  };
  // What getNextAssertion goes on with after a getAssertion that found several.
  struct PendingAssertions {
    std::vector<const Credential*> rest;
    std::vector<std::uint8_t> clientDataHash;
    std::uint8_t flags;
  };

  Reply getInfo() const;
  Reply getAssertion(const cbor_item_t* params);
  Reply getNextAssertion();
  Reply clientPin(const cbor_item_t* params);
  Reply getPinToken(std::int64_t protocol, const cbor_item_t* params);
  Reply touchSelection(const cbor_item_t* params);
  // nullopt when presence is given; else the reply that ends the request.
  std::optional<Reply> userPresence();
  Reply assertionFor(const Credential& credential, std::span<const std::uint8_t> clientDataHash,
                     std::uint8_t flags, std::optional<size_t> numberOfCredentials,
                     bool withId = true);
  bool offersProtocol(std::int64_t protocol) const;

  mutable std::mutex mutex_;
  const KeyOptions options_;
  std::vector<Credential> credentials_;
  std::vector<std::uint8_t> aaguid_;
  EcKey keyAgreement_;
  std::vector<std::uint8_t> pinToken_;
  bool pinTokenIssued_ = false;
  int pinRetries_;
  int consecutivePinMismatches_ = 0;
  std::uint32_t signCount_ = 0;
  int touches_ = 0;
  std::optional<PendingAssertions> pending_;
};

}  // namespace soft_key

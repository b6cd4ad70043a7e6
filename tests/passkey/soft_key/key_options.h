#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soft_key {

// How the key answers a request for user presence.
enum class Touch {
  automatic,  // presence is given at once
  deny,       // the person refuses
  never,      // nobody touches the key: it waits until the request is cancelled
};

struct CredentialOptions {
  std::string rpId;
  std::vector<std::uint8_t> userHandle;
  bool discoverable = false;
  // The account names the key keeps with a discoverable credential; empty: none kept.
  std::string userName;
  std::string displayName;
};

struct KeyOptions {
  std::optional<std::string> pin;
  bool builtInVerification = false;
  Touch touch = Touch::automatic;
  std::vector<CredentialOptions> credentials;
  // PIN/UV auth protocols the key offers, in its order of preference.
  std::vector<std::int64_t> pinProtocols{2, 1};
  int pinRetries = 8;
  // What the key says it takes in one request's allow list (getInfo 0x07 and 0x08), and
  // refuses beyond; nothing: it says nothing and takes any list.
  std::optional<std::int64_t> maxCredentialCountInList;
  std::optional<std::int64_t> maxCredentialIdLength;
  // Connected, but this user may not open it (its device node is not readable).
  bool unopenable = false;
  // As CTAP 2.0 allows, leaves the credential out of its answer to an allow list of one id.
  bool omitsSoleAllowedId = false;
};

}  // namespace soft_key

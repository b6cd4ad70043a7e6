#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/passkey/fido_device_source.h"
#include "tests/passkey/soft_key/key_options.h"
#include "tests/passkey/soft_key/soft_key.h"

namespace soft_key {

// Software security keys that libfido2 opens through its device I/O hooks, so every
// request runs through libfido2's own CTAPHID and CBOR code. Thread-safe.
class SoftKeys final : public platform::linux_passkey::FidoDeviceSource {
 public:
  SoftKeys() = default;
  ~SoftKeys() override;
  SoftKeys(const SoftKeys&) = delete;
  SoftKeys& operator=(const SoftKeys&) = delete;

  // Attaches a key described by `options`:
  //   {"pin": "1234" | null, "uv": false, "touch": "auto" | "deny" | "never",
  //    "credentials": [{"rpId": "...", "userHandle": "<base64url>", "discoverable": true,
  //                     "userName": "...", "displayName": "..."}],
  //    "pinProtocols": [2, 1], "pinRetries": 8,
  //    "maxCredentialCountInList": 16, "maxCredentialIdLength": 64,
  //    "unopenable": false, "omitsSoleAllowedId": false}
  //   (the last six optional, and the names of a credential; an unopenable key is connected
  //    but only listed by unopenableKeys(); a key that omits the sole allowed id answers a
  //    one-id allow list without the credential, as CTAP 2.0 allows)
  // and answers {"key": <number>, "credentials": [{"credentialId": "<base64url>",
  //   "publicKey": "<base64url SubjectPublicKeyInfo DER>"}]}, with "omitsSoleAllowedId": true
  //   when the key does so.
  // Throws std::invalid_argument when the options are malformed.
  nlohmann::json add(const nlohmann::json& options);
  // Detaches every key: open handles fail from then on, as after unplugging.
  bool removeAll();
  // The attached key numbered `number`, or nullptr.
  std::shared_ptr<SoftKey> key(int number) const;
  // How many touches the key numbered `number` has given; nothing when there is no such key.
  std::optional<int> touches(int number) const;

  std::vector<std::string> connected() override;
  fido_dev_t* open(const std::string& name) override;
  std::vector<platform::linux_passkey::UnopenableKey> unopenableKeys() override;

  static KeyOptions parseOptions(const nlohmann::json& options);

 private:
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<SoftKey>> keys_;
};

}  // namespace soft_key

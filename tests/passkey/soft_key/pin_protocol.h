#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace soft_key {

// The keys one PIN/UV auth protocol (1 or 2) derives from an ECDH shared secret, and its
// encryption and message authentication.
class PinProtocol {
 public:
  static bool known(std::int64_t version) { return version == 1 || version == 2; }
  // `sharedX` is the x coordinate of the ECDH shared point.
  PinProtocol(std::int64_t version, std::span<const std::uint8_t> sharedX);

  std::optional<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> data) const;
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> data) const;
  // Whether `param` authenticates `message` under `key` (a PIN token) in this protocol.
  static bool verify(std::int64_t version, std::span<const std::uint8_t> key,
                     std::span<const std::uint8_t> message, std::span<const std::uint8_t> param);

 private:
  std::int64_t version_;
  std::vector<std::uint8_t> aesKey_;
};

}  // namespace soft_key

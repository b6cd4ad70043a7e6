#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace soft_key {

struct EvpPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A P-256 key: a credential's signing key, or one side of a PIN key agreement.
class EcKey {
 public:
  using Coordinate = std::array<std::uint8_t, 32>;

  static EcKey generate();
  // The public key at (x, y), or nothing when the point is not on the curve.
  static std::optional<EcKey> fromCoordinates(const Coordinate& x, const Coordinate& y);

  // ECDSA with SHA-256, DER-encoded.
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const;
  std::vector<std::uint8_t> subjectPublicKeyInfo() const;
  std::pair<Coordinate, Coordinate> coordinates() const;
  // The x coordinate of the ECDH shared point with `peer`.
  std::optional<std::vector<std::uint8_t>> agree(const EcKey& peer) const;

 private:
  explicit EcKey(EVP_PKEY* key) : key_(key, EvpPkeyFree{}) {}
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace soft_key

/*
 * Wraps OpenSSL's EVP interface for P-256 keys. A key pair comes from generate() and can sign or
 * agree; a peer's key comes from fromCoordinates() and holds only the public half, so it serves as
 * the argument of agree(). Copies of an EcKey share one EVP_PKEY, which is freed with the last of
 * them. Signing and encoding failures throw, while a bad peer point or a failed agreement gives
 * nullopt.
 */
#include "tests/passkey/soft_key/ec_key.h"

#include <openssl/core_names.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace soft_key {
namespace {

struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

EcKey EcKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) throw std::runtime_error("P-256 key generation failed");
  return EcKey(key);
}

std::optional<EcKey> EcKey::fromCoordinates(const Coordinate& x, const Coordinate& y) {
  // The uncompressed point encoding: the byte 0x04, then 32 bytes of x from offset 1 and 32 bytes
  // of y from offset 33, 65 in all.
  std::array<unsigned char, 65> point{0x04};
  std::copy(x.begin(), x.end(), point.begin() + 1);
  std::copy(y.begin(), y.end(), point.begin() + 33);
  // A writable array, because OSSL_PARAM_construct_utf8_string takes a non-const pointer.
  char group[] = "prime256v1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM*>(params)) <=
          0) {
    return std::nullopt;
  }
  return EcKey(key);
}

std::vector<std::uint8_t> EcKey::sign(std::span<const std::uint8_t> message) const {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) <= 0) {
    throw std::runtime_error("ECDSA signing failed");
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) <= 0) {
    throw std::runtime_error("ECDSA signing failed");
  }
  // A DER signature varies in length with its two integers, so the unused tail of the buffer is
  // cut off.
  signature.resize(length);
  return signature;
}

std::vector<std::uint8_t> EcKey::subjectPublicKeyInfo() const {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_PUBKEY allocates the buffer itself, and it must go back through
  // OPENSSL_free.
  const int length = i2d_PUBKEY(key_.get(), &der);
  if (length <= 0) throw std::runtime_error("public key encoding failed");
  std::vector<std::uint8_t> out(der, der + length);
  OPENSSL_free(der);
  return out;
}

std::pair<EcKey::Coordinate, EcKey::Coordinate> EcKey::coordinates() const {
  std::array<unsigned char, 65> point{};
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(),
                                      point.size(), &length) <= 0 ||
      length != point.size() || point[0] != 0x04) {
    throw std::runtime_error("public key has no uncompressed point");
  }
  std::pair<Coordinate, Coordinate> xy;
  std::copy(point.begin() + 1, point.begin() + 33, xy.first.begin());
  std::copy(point.begin() + 33, point.end(), xy.second.begin());
  return xy;
}

// The first derive call asks for the size and the second writes the secret. Both keys must be on
// the same curve, or setting the peer fails and the result is nullopt.
std::optional<std::vector<std::uint8_t>> EcKey::agree(const EcKey& peer) const {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.key_.get()) <= 0 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> shared(length);
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &length) <= 0) return std::nullopt;
  shared.resize(length);
  return shared;
}

}  // namespace soft_key

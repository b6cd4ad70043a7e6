/*
 * Implements the cryptography of the two PIN/UV auth protocols on top of OpenSSL. The constructor
 * derives an AES key from the ECDH secret, and decrypt() and encrypt() use it for AES-256-CBC,
 * with the IV handling that the protocol version calls for. verify() stands apart: it is static
 * and works with a key passed in, not with the derived one. Undecryptable input gives nullopt,
 * whereas a failure to derive, encrypt or compute a MAC throws.
 */
#include "tests/passkey/soft_key/pin_protocol.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

namespace soft_key {
namespace {

constexpr size_t kBlock = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Derives 32 bytes, the size of an AES-256 key. The info text sets the result apart from other
// keys derived from the same secret.
std::vector<std::uint8_t> hkdfSha256(std::span<const std::uint8_t> secret,
                                     const std::string& info) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(
      kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, EVP_KDF_CTX_free);
  std::array<unsigned char, 32> salt{};
  char digest[] = "SHA256";
  std::vector<std::uint8_t> out(32);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                        const_cast<std::uint8_t*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                        info.size()),
      OSSL_PARAM_construct_end()};
  // A failed fetch leaves kdf null and therefore ctx null too, so this one check covers every
  // step.
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) <= 0) {
    throw std::runtime_error("HKDF failed");
  }
  return out;
}

std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> mac{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
           mac.data(), &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return mac;
}

// AES-256-CBC without padding: every protocol message is a whole number of blocks.
std::optional<std::vector<std::uint8_t>> aesCbc(bool encrypting, std::span<const std::uint8_t> key,
                                                std::span<const std::uint8_t> iv,
                                                std::span<const std::uint8_t> data) {
  // With padding off, OpenSSL can't finish a partial block, so such input is turned away before
  // any work is done.
  if (data.size() % kBlock != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  // EVP_CipherUpdate may ask for up to a block more room than its input; the excess is cut off
  // below.
  std::vector<std::uint8_t> out(data.size() + kBlock);
  int length = 0;
  int last = 0;
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                        encrypting ? 1 : 0) <= 0 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) <= 0 ||
      EVP_CipherUpdate(ctx.get(), out.data(), &length, data.data(),
                       static_cast<int>(data.size())) <= 0 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + length, &last) <= 0) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(length + last));
  return out;
}

}  // namespace

// Any version other than 1 takes the HKDF branch, so callers must check known() first.
PinProtocol::PinProtocol(std::int64_t version, std::span<const std::uint8_t> sharedX)
    : version_(version) {
  if (version == 1) {
    aesKey_.resize(SHA256_DIGEST_LENGTH);
    SHA256(sharedX.data(), sharedX.size(), aesKey_.data());
  } else {
    aesKey_ = hkdfSha256(sharedX, "CTAP2 AES key");
  }
}

std::optional<std::vector<std::uint8_t>> PinProtocol::decrypt(
    std::span<const std::uint8_t> data) const {
  if (version_ == 1) {
    const std::array<std::uint8_t, kBlock> zeroIv{};
    return aesCbc(false, aesKey_, zeroIv, data);
  }
  // Protocol 2 puts the IV in front of the ciphertext, so 48 bytes are 16 of IV and 32 to decrypt.
  // Without this check, first() and subspan() would reach past the end of shorter input.
  if (data.size() < kBlock) return std::nullopt;
  return aesCbc(false, aesKey_, data.first(kBlock), data.subspan(kBlock));
}

// The data must be whole blocks, or this throws. Protocol 2 draws a new IV for each message and
// sends it first, so 32 bytes become 48; protocol 1 keeps the zero IV and returns 32.
std::vector<std::uint8_t> PinProtocol::encrypt(std::span<const std::uint8_t> data) const {
  std::array<std::uint8_t, kBlock> iv{};
  if (version_ == 2 && RAND_bytes(iv.data(), iv.size()) != 1) {
    throw std::runtime_error("no random IV");
  }
  auto body = aesCbc(true, aesKey_, iv, data);
  if (!body) throw std::runtime_error("AES encryption failed");
  if (version_ == 1) return *body;
  std::vector<std::uint8_t> out(iv.begin(), iv.end());
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

bool PinProtocol::verify(std::int64_t version, std::span<const std::uint8_t> key,
                         std::span<const std::uint8_t> message,
                         std::span<const std::uint8_t> param) {
  const auto mac = hmacSha256(key, message);
  // Protocol 1 sends the first half of the MAC, protocol 2 all of it.
  const size_t expected = version == 1 ? 16 : mac.size();
  // The size is compared first because CRYPTO_memcmp reads `expected` bytes from both sides. Its
  // running time does not depend on where the bytes differ.
  return param.size() == expected && CRYPTO_memcmp(mac.data(), param.data(), expected) == 0;
}

}  // namespace soft_key

// One assertion through libfido2 to a software security key (no PIN, touched at once),
// against the ES256 signature at its heart made directly with OpenSSL, in one run. The
// difference is what the CTAPHID framing, CBOR and libfido2's checks cost.
#include <benchmark/benchmark.h>
#include <fido.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/linux/passkey/fido_library.h"
#include "tests/passkey/soft_key/soft_keys.h"

namespace {

constexpr const char* relyingParty = "larkspire.example";
constexpr std::array<unsigned char, 32> clientDataHash{1, 2, 3, 4, 5, 6, 7, 8};

void assertionThroughLibfido2(benchmark::State& state) {
  platform::linux_passkey::initialiseFido();
  soft_key::SoftKeys keys;
  const auto added =
      keys.add({{"pin", nullptr},
                {"uv", false},
                {"touch", "auto"},
                {"credentials",
                 {{{"rpId", relyingParty}, {"userHandle", "AQID"}, {"discoverable", true}}}}});
  fido_dev_t* device = keys.open(keys.connected().at(0));
  if (device == nullptr) throw std::runtime_error("the software key did not open");
  for (auto _ : state) {
    fido_assert_t* assertion = fido_assert_new();
    fido_assert_set_rp(assertion, relyingParty);
    fido_assert_set_clientdata_hash(assertion, clientDataHash.data(), clientDataHash.size());
    fido_assert_set_up(assertion, FIDO_OPT_TRUE);
    if (fido_dev_get_assert(device, assertion, nullptr) != FIDO_OK) {
      state.SkipWithError("the assertion failed");
    }
    benchmark::DoNotOptimize(fido_assert_sig_ptr(assertion, 0));
    fido_assert_free(&assertion);
  }
  fido_dev_close(device);
  fido_dev_free(&device);
}
BENCHMARK(assertionThroughLibfido2)->Unit(benchmark::kMicrosecond);

// The bytes a key signs: authenticator data (37 bytes without extensions) and the client
// data hash.
void signatureWithOpenSSL(benchmark::State& state) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::array<unsigned char, 37 + 32> message{};
  std::array<unsigned char, 80> signature{};
  for (auto _ : state) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t length = signature.size();
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
            1) {
      state.SkipWithError("the signature failed");
    }
    benchmark::DoNotOptimize(signature.data());
  }
}
BENCHMARK(signatureWithOpenSSL)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

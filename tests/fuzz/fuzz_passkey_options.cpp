// The options text of `assert`, as any bytes, through the module's string reading, the JSON
// parse and the request building. The request must follow the option rules exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "passkey/assertion_request.h"
#include "passkey/js_text.h"
#include "passkey/web_credentials_domain.h"
#include "tests/fuzz/base64url_rules.h"

namespace {

namespace pp = platform::passkey;

// The value is only a pointer to the caller's string, so that string has to outlive the call.
std::optional<std::string> jsString(const std::string& bytes) {
  // The stand-in Node-API takes a pointer to the bytes as the JavaScript value.
  const auto value = reinterpret_cast<napi_value>(const_cast<std::string*>(&bytes));
  return passkey::readString(nullptr, value);
}

// A missing key or a value that is not a string counts as unusable. An empty string is usable,
// since it decodes to 0 bytes.
bool usableBase64url(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() &&
         fuzzing::decodedLength(it->get_ref<const std::string&>()).has_value();
}

void checkRequest(const nlohmann::json& options, const pp::AssertionRequest& request) {
  const auto challenge = options.at("challenge").get<std::string>();
  // For example, "abc" is padded to "abc=", so the challenge must hold 4 / 4 * 3 - 1 = 2 bytes.
  if (request.challenge.size() != fuzzing::decodedLength(challenge)) std::abort();

  const auto rpId = options.find("rpId");
  // An rpId of another type falls back to the default domain, while an empty string is kept as
  // given.
  const auto expectedRp = rpId != options.end() && rpId->is_string()
                              ? rpId->get<std::string>()
                              : std::string(passkey::webCredentialsDomain);
  if (request.relyingPartyIdentifier != expectedRp) std::abort();

  const auto allowed = options.find("allowCredentials");
  // One element that is not an object makes the whole list count as absent. An empty array still
  // counts as set, with no credentials in it.
  const bool listSet = allowed != options.end() && allowed->is_array() &&
                       std::all_of(allowed->begin(), allowed->end(),
                                   [](const nlohmann::json& e) { return e.is_object(); });
  if (request.allowedCredentials.has_value() != listSet) std::abort();
  if (listSet) {
    // An object without a usable id is dropped without voiding the list: [{"id":"AAAA"},{"id":5}]
    // must give one credential.
    const auto usable = std::count_if(allowed->begin(), allowed->end(),
                                      [](const auto& e) { return usableBase64url(e, "id"); });
    if (static_cast<std::size_t>(usable) != request.allowedCredentials->size()) std::abort();
  }

  const auto uv = options.find("userVerification");
  auto expectedUv = pp::UserVerificationPreference::preferred;
  // Comparing JSON with a string is false for other types, so a number or an unknown word leaves
  // the preference at preferred.
  if (uv != options.end() && *uv == "required")
    expectedUv = pp::UserVerificationPreference::required;
  if (uv != options.end() && *uv == "discouraged")
    expectedUv = pp::UserVerificationPreference::discouraged;
  if (request.userVerificationPreference != expectedUv) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto text = jsString(bytes);
  // A string always reads, cut at its first NUL.
  if (!text || *text != bytes.substr(0, bytes.find('\0'))) std::abort();
  // And goes back out whole, NULs and all.
  std::unique_ptr<std::string> back(
      reinterpret_cast<std::string*>(passkey::napiString(nullptr, bytes)));
  if (!back || *back != bytes) std::abort();
  // The "x" tells a failed read from an empty result.
  if (jsString(std::string()).value_or("x") != "") std::abort();

  // Text that does not parse gives a discarded value, which is not an object, so the run ends at
  // the next line.
  const auto options = nlohmann::json::parse(*text, nullptr, false);
  if (!options.is_object()) return 0;
  const auto request = passkey::assertionRequest(options);
  // A usable challenge alone decides whether there is a request; other malformed options must not
  // refuse it. This also means checkRequest can read the challenge as a string without a throw.
  if (request.has_value() != usableBase64url(options, "challenge")) std::abort();
  if (request) checkRequest(options, *request);
  return 0;
}

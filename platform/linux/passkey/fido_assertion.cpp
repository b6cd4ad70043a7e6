/*
 * Each libfido2 call runs only while the earlier ones succeeded, so the first failure is what
 * comes back, with the assertion left partly filled.
 */
#include "platform/linux/passkey/fido_assertion.h"

namespace platform::linux_passkey {

int setUpAssertion(fido_assert_t* assertion, const std::string& relyingParty,
                   const passkey::Bytes& clientData, const std::vector<passkey::Bytes>& allowed,
                   fido_opt_t presence, fido_opt_t verification) {
  int result = fido_assert_set_rp(assertion, relyingParty.c_str());
  if (result == FIDO_OK) {
    result = fido_assert_set_clientdata(assertion, clientData.data(), clientData.size());
  }
  if (result == FIDO_OK) result = fido_assert_set_up(assertion, presence);
  if (result == FIDO_OK) result = fido_assert_set_uv(assertion, verification);
  // An empty list adds no credential, which leaves the key to look among its discoverable ones.
  for (const auto& id : allowed) {
    if (result == FIDO_OK) result = fido_assert_allow_cred(assertion, id.data(), id.size());
  }
  return result;
}

}  // namespace platform::linux_passkey

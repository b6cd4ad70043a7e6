#pragma once

#include <fido.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

struct AssertDeleter {
  void operator()(fido_assert_t* assertion) const { fido_assert_free(&assertion); }
};
using Assertion = std::unique_ptr<fido_assert_t, AssertDeleter>;

// Sets up `assertion` for the relying party and client data, with the person's presence and
// verification asked for as given and, when `allowed` holds any, only those credentials.
// FIDO_OK, or the result of the first libfido2 call that refused.
int setUpAssertion(fido_assert_t* assertion, const std::string& relyingParty,
                   const passkey::Bytes& clientData, const std::vector<passkey::Bytes>& allowed,
                   fido_opt_t presence, fido_opt_t verification);

}  // namespace platform::linux_passkey

#pragma once

#include <string>

#include "platform/passkey_authenticator.h"

namespace passkey {

// The result text of a completed authorization: the success text, or
// "Unexpected credential type." for anything but a platform passkey assertion.
std::string resultForAuthorization(const platform::passkey::Authorization& authorization);

// The error text of a failed authorization.
std::string resultForError(const platform::passkey::AuthorizationError& error);

}  // namespace passkey

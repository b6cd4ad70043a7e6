#pragma once

#include <string_view>

namespace passkey {

// The app's domain for web credentials, a build setting. It is also the relying party of
// a request that names none.
inline constexpr std::string_view webCredentialsDomain = LARKSPIRE_WEBCREDENTIALS_DOMAIN;

}  // namespace passkey

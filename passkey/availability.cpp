/*
 * Requires both a recent enough system and the app's own entry in the entitlement, testing the
 * version first.
 */
#include "passkey/availability.h"

#include <algorithm>
#include <string>

#include "passkey/services.h"
#include "passkey/web_credentials_domain.h"

namespace passkey {

bool available() {
  const auto& platform = services();
  if (!platform.operatingSystem->isAtLeast({.majorVersion = 13})) return false;
  const auto entries =
      platform.entitlements->stringListValue(platform::passkey::associatedDomainsEntitlement);
  if (!entries) return false;
  const auto expected = "webcredentials:" + std::string(webCredentialsDomain);
  // Whole strings are compared, so an entry with anything added after the domain does not match.
  return std::find(entries->begin(), entries->end(), expected) != entries->end();
}

}  // namespace passkey

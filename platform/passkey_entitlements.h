#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::passkey {

// The entitlement that lists the host's associated domains, "webcredentials:<domain>"
// among them.
inline constexpr std::string_view associatedDomainsEntitlement =
    "com.apple.developer.associated-domains";

// The entitlements the running process carries.
class Entitlements {
 public:
  virtual ~Entitlements() = default;
  // The value of the entitlement when it is a list of strings; nothing when the process
  // lacks it or its value has any other shape. Read afresh on every call.
  virtual std::optional<std::vector<std::string>> stringListValue(std::string_view key) const = 0;
};

}  // namespace platform::passkey

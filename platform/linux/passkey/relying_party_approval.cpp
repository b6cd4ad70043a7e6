/*
 * Approves a requested relying party against the host's own "webcredentials:" entries. Both names
 * are made canonical before they are compared, and a request without a registrable domain ends
 * before the list is read. The scan returns at the first exact match and holds the first fitting
 * parent back until the list ends.
 */
#include "platform/linux/passkey/relying_party_approval.h"

#include "platform/linux/passkey/host_name.h"
#include "platform/linux/passkey/public_suffixes.h"

namespace platform::linux_passkey {

namespace {

constexpr std::string_view webCredentialsPrefix = "webcredentials:";

// The dot test keeps to whole labels: example.com is a parent of login.example.com, not of
// badexample.com. Requiring a longer name first keeps the index in range.
bool isParentOf(const std::string& parent, const std::string& name) {
  return name.size() > parent.size() && name.ends_with(parent) &&
         name[name.size() - parent.size() - 1] == '.';
}

}  // namespace

std::optional<ApprovedRelyingParty> approveRelyingParty(
    std::string_view requested, const std::vector<std::string>& associatedDomains) {
  const auto relyingParty = canonicalHostName(requested);
  if (!relyingParty) return std::nullopt;
  const auto registrable = registrableDomain(*relyingParty);
  if (!registrable) return std::nullopt;

  std::optional<ApprovedRelyingParty> viaParent;
  for (const auto& entry : associatedDomains) {
    if (!entry.starts_with(webCredentialsPrefix)) continue;
    const auto domain =
        canonicalHostName(std::string_view(entry).substr(webCredentialsPrefix.size()));
    if (!domain) continue;
    if (*domain == *relyingParty) return ApprovedRelyingParty{*relyingParty, *domain};
    // A parent within the same registrable domain: never above it.
    if (!viaParent && isParentOf(*relyingParty, *domain) &&
        registrableDomain(*domain) == registrable) {
      viaParent = ApprovedRelyingParty{*relyingParty, *domain};
    }
  }
  return viaParent;
}

}  // namespace platform::linux_passkey

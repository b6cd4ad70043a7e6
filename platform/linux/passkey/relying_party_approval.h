#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_passkey {

// A relying party that one of the host's web-credentials domains approves.
struct ApprovedRelyingParty {
  // The relying party in canonical form: what the key signs for.
  std::string relyingParty;
  // The host's own domain that approved it: the origin the client data names.
  std::string approvingDomain;
  bool operator==(const ApprovedRelyingParty&) const = default;
};

// Approves `requested` when, in canonical form, it equals one of the host's
// "webcredentials:" domains in `associatedDomains`, or is a registrable parent of one (as a
// page on login.example.com may use example.com). A public suffix or a bare top-level name
// is never approved, nor is anything that is no plain host name. An exact match wins over
// a parent. Nothing when no entry approves it.
std::optional<ApprovedRelyingParty> approveRelyingParty(
    std::string_view requested, const std::vector<std::string>& associatedDomains);

}  // namespace platform::linux_passkey

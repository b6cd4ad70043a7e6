#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/passkey_entitlements.h"

namespace platform::linux_passkey {

// The name of the ELF section in which a host executable carries its entitlements: a JSON
// object from entitlement key to value. It is configuration of the host, not a signature.
inline constexpr const char* entitlementsSectionName = ".larkspire_entitlements";

// The contents of the named section of an ELF64 file, or nothing when the file cannot be
// read, is not ELF64 or has no such section.
std::optional<std::string> elfSection(const std::filesystem::path& file, const std::string& name);

// Entitlements from the entitlements section of an executable, by default the running
// process's own.
class ElfEntitlements final : public passkey::Entitlements {
 public:
  explicit ElfEntitlements(std::filesystem::path file = "/proc/self/exe");
  std::optional<std::vector<std::string>> stringListValue(std::string_view key) const override;

 private:
  std::filesystem::path executable;
};

}  // namespace platform::linux_passkey

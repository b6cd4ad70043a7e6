#include "platform/linux/passkey/public_suffixes.h"

#include <libpsl.h>

namespace platform::linux_passkey {

namespace {

// The newer of the list the system keeps up to date and the one built into libpsl; kept for
// the rest of the process. Without either, nothing is registrable, so nothing is approved.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* const list = []() -> const psl_ctx_t* {
    if (const psl_ctx_t* latest = psl_latest(nullptr)) return latest;
    return psl_builtin();
  }();
  return list;
}

}  // namespace

std::optional<std::string> registrableDomain(const std::string& canonicalHost) {
  const psl_ctx_t* list = suffixList();
  if (list == nullptr) return std::nullopt;
  const char* registrable = psl_registrable_domain(list, canonicalHost.c_str());
  if (registrable == nullptr) return std::nullopt;
  return std::string(registrable);
}

}  // namespace platform::linux_passkey

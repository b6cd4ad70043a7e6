#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace passkey {

// One row of the module's table of error codes and messages.
struct Failure {
  std::string_view code;
  std::string_view message;
};

// The complete table, less the row whose message is the platform's own description.
namespace failures {
inline constexpr Failure unsupported{"unsupported",
                                     "Passkeys aren't available in this build of the app."};
inline constexpr Failure busy{"busy", "A passkey prompt is already open."};
inline constexpr Failure noWindow{"failed", "No window to show the passkey prompt in."};
inline constexpr Failure invalidOptions{"failed", "The passkey options aren't valid JSON."};
inline constexpr Failure noChallenge{"failed", "The passkey options have no challenge."};
inline constexpr Failure unexpectedCredential{"failed", "Unexpected credential type."};
inline constexpr Failure cancelled{"cancelled", "Cancelled. Nothing was changed."};
inline constexpr Failure noCredential{"no_credential", "No passkey for Larkspire on this Mac."};
inline constexpr Failure domainNotApproved{"unsupported",
                                           "This Mac hasn't approved Larkspire for passkeys yet."};
inline constexpr Failure threadSafeCallUnavailable{"failed",
                                                   "The passkey prompt couldn't be started."};
}  // namespace failures

// The compact JSON text of an object whose values are texts or further objects. Bytes
// that are not well-formed UTF-8 come out as U+FFFD.
std::string json(const nlohmann::json& map);

// The error text {"error":{"code":...,"message":...}}.
std::string failure(std::string_view code, std::string_view message);
std::string failure(const Failure& row);

}  // namespace passkey

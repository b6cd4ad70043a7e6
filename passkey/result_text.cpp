/*
 * Turns error codes and messages into compact JSON, both `failure` overloads ending in `json`,
 * which replaces malformed UTF-8 where a strict dump would throw.
 */
#include "passkey/result_text.h"

namespace passkey {

std::string json(const nlohmann::json& map) {
  return map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string failure(std::string_view code, std::string_view message) {
  return json({{"error", {{"code", code}, {"message", message}}}});
}

std::string failure(const Failure& row) {
  return failure(row.code, row.message);
}

}  // namespace passkey

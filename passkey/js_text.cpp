#include "passkey/js_text.h"

#include <vector>

namespace passkey {

napi_value napiString(napi_env env, std::string_view text) {
  napi_value value = nullptr;
  napi_create_string_utf8(env, text.data(), text.size(), &value);
  return value;
}

std::optional<std::string> readString(napi_env env, napi_value value) {
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return std::nullopt;
  std::vector<char> buffer(length + 1, '\0');
  if (napi_get_value_string_utf8(env, value, buffer.data(), buffer.size(), nullptr) != napi_ok) {
    return std::nullopt;
  }
  // The runtime writes well-formed UTF-8 (lone surrogates become U+FFFD), so only the
  // cut at the first NUL is left to do.
  return std::string(buffer.data());
}

}  // namespace passkey

#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <string_view>

namespace passkey {

// A JavaScript string made from the text; null if it could not be made.
napi_value napiString(napi_env env, std::string_view text);

// The text of a JavaScript string, cut at its first NUL character; nothing for any other
// value.
std::optional<std::string> readString(napi_env env, napi_value value);

}  // namespace passkey

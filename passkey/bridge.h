#pragma once

#include <node_api.h>

namespace passkey {

// Attaches `isAvailable` and `assert`, in that order, to the exports object and returns
// it. The platform services must be installed first.
napi_value registerModule(napi_env env, napi_value exports);

}  // namespace passkey

// The two Node-API string calls of the module, over plain bytes, so that its real
// `readString` and `napiString` run outside a JavaScript runtime. A napi_value here points
// at a std::string; a null value stands for any value that is not a string. The calls keep
// Node-API's documented contract: no buffer asks for the length in bytes, a buffer gets at
// most its size minus one bytes and always a terminating zero.
#include <node_api.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" napi_status napi_get_value_string_utf8(napi_env /*env*/, napi_value value, char* buf,
                                                  size_t bufsize, size_t* result) {
  const auto* text = reinterpret_cast<const std::string*>(value);
  if (text == nullptr) return napi_string_expected;
  if (buf == nullptr) {
    if (result == nullptr) return napi_invalid_arg;
    *result = text->size();
    return napi_ok;
  }
  std::size_t copied = 0;
  if (bufsize > 0) {
    copied = std::min(text->size(), bufsize - 1);
    std::memcpy(buf, text->data(), copied);
    buf[copied] = '\0';
  }
  if (result != nullptr) *result = copied;
  return napi_ok;
}

extern "C" napi_status napi_create_string_utf8(napi_env /*env*/, const char* str, size_t length,
                                               napi_value* result) {
  if (result == nullptr) return napi_invalid_arg;
  *result = reinterpret_cast<napi_value>(new std::string(str, length));
  return napi_ok;
}

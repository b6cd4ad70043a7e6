# Passkey inputs: the options text of `assert` and the base64url fields in it. The module
# takes OpenSSL from the node process; outside node the targets link Debian's libcrypto.
find_package(OpenSSL 3 REQUIRED)
find_path(NODE_API_INCLUDE_DIR node_api.h PATH_SUFFIXES node REQUIRED)
set(PASSKEY_DIR ${ROOT}/passkey)

larkspire_fuzz_target(fuzz_base64url
  SOURCES ${ROOT}/platform/base64url.cpp LIBRARIES OpenSSL::Crypto)
larkspire_fuzz_target(fuzz_passkey_options
  SOURCES ${PASSKEY_DIR}/js_text.cpp ${PASSKEY_DIR}/assertion_request.cpp
          ${ROOT}/platform/base64url.cpp node_strings_over_bytes.cpp
  LIBRARIES OpenSSL::Crypto nlohmann_json::nlohmann_json)
# Node-API's declarations only: the string calls come from node_strings_over_bytes.cpp.
target_include_directories(fuzz_passkey_options SYSTEM PRIVATE ${NODE_API_INCLUDE_DIR})
target_compile_definitions(fuzz_passkey_options PRIVATE
  NAPI_VERSION=8 LARKSPIRE_WEBCREDENTIALS_DOMAIN="larkspire.example")

# Passkey inputs: the options text of `assert` and the base64url fields in it; what the
# Linux backend reads from JavaScript, pinentry, libfido2, the kernel and the host's file.
larkspire_fuzz_target(fuzz_base64url LIBRARIES larkspire_base64url)
# Node-API's declarations only: the string calls come from node_strings_over_bytes.cpp.
larkspire_fuzz_target(fuzz_passkey_options
  SOURCES node_strings_over_bytes.cpp LIBRARIES larkspire_passkey_bridge)
target_compile_definitions(fuzz_passkey_options PRIVATE
  LARKSPIRE_WEBCREDENTIALS_DOMAIN="${LARKSPIRE_WEBCREDENTIALS_DOMAIN}")

foreach(name host_name assuan_reply cbor_byte_string hid_report_descriptor entitlements_section)
  larkspire_fuzz_target(fuzz_${name} LIBRARIES larkspire_linux_passkey_input)
endforeach()

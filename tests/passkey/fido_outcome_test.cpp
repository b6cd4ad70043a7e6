// libfido2's results end in the same result texts as every other authenticator error.
#include "platform/linux/passkey/fido_outcome.h"

#include <fido.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "passkey/authorization_result.h"

namespace platform::linux_passkey {
namespace {

// Goes through the JSON text a caller would receive rather than inspecting the error object, so
// code and message are checked as delivered. A result without an "error" member yields null here,
// and the comparison on its code then fails.
nlohmann::json errorOf(int result) {
  return nlohmann::json::parse(::passkey::resultForError(errorForFidoResult(result)))["error"];
}

// Refusals and timeouts of the person's action count as "cancelled", while PIN, verification,
// transport and encoding faults count as "failed".
TEST(ErrorForFidoResult, MapsOntoTheResultCodes) {
  const struct {
    int result;
    const char* code;
  } cases[] = {
      {FIDO_ERR_NO_CREDENTIALS, "no_credential"},
      {FIDO_ERR_KEEPALIVE_CANCEL, "cancelled"},
      {FIDO_ERR_OPERATION_DENIED, "cancelled"},
      {FIDO_ERR_ACTION_TIMEOUT, "cancelled"},
      {FIDO_ERR_USER_ACTION_TIMEOUT, "cancelled"},
      {FIDO_ERR_PIN_BLOCKED, "failed"},
      {FIDO_ERR_PIN_AUTH_BLOCKED, "failed"},
      {FIDO_ERR_UV_BLOCKED, "failed"},
      {FIDO_ERR_PIN_NOT_SET, "failed"},
      {FIDO_ERR_RX, "failed"},
      {FIDO_ERR_INVALID_CBOR, "failed"},
      {FIDO_ERR_INTERNAL, "failed"},
  };
  for (const auto& c : cases) {
    // The libfido2 name of the result identifies the failing row, since several rows expect the
    // same code.
    EXPECT_EQ(errorOf(c.result)["code"], c.code) << fido_strerr(c.result);
  }
}

TEST(ErrorForFidoResult, FailuresSayWhatToDo) {
  const auto blocked = errorOf(FIDO_ERR_PIN_BLOCKED)["message"].get<std::string>();
  EXPECT_NE(blocked.find("blocked"), std::string::npos) << blocked;
  // An unknown fault names libfido2's own reading of it, for whoever helps the person.
  const auto other = errorOf(FIDO_ERR_INVALID_CBOR)["message"].get<std::string>();
  // Compared with fido_strerr itself, not a copied string, so a libfido2 that words the fault
  // differently still passes.
  EXPECT_NE(other.find(fido_strerr(FIDO_ERR_INVALID_CBOR)), std::string::npos) << other;
  EXPECT_NE(other.find("plug it in again"), std::string::npos) << other;
}

// These two errors are built directly, with no libfido2 result behind them, yet must carry the
// codes that the mapped results do.
TEST(ErrorForFidoResult, NoKeyToAskReadsAsNoCredentials) {
  EXPECT_EQ(nlohmann::json::parse(::passkey::resultForError(noCredentialsError()))["error"]["code"],
            "no_credential");
  EXPECT_EQ(nlohmann::json::parse(::passkey::resultForError(cancelledError()))["error"]["code"],
            "cancelled");
}

}  // namespace
}  // namespace platform::linux_passkey

#pragma once

#include <cstdint>

namespace soft_key {

// Status codes a key answers in the first byte of a CBOR reply.
enum CtapStatus : std::uint8_t {
  kOk = 0x00,
  kInvalidCommand = 0x01,
  kInvalidParameter = 0x02,
  kInvalidCbor = 0x12,
  kMissingParameter = 0x14,
  kLimitExceeded = 0x15,
  kOperationDenied = 0x27,
  kUnsupportedOption = 0x2b,
  kKeepaliveCancel = 0x2d,
  kNoCredentials = 0x2e,
  kNotAllowed = 0x30,
  kPinInvalid = 0x31,
  kPinBlocked = 0x32,
  kPinAuthInvalid = 0x33,
  kPinAuthBlocked = 0x34,
  kPinNotSet = 0x35,
  kPinRequired = 0x36,
  kInvalidSubcommand = 0x3e,
};

}  // namespace soft_key

/*
 * Turns the ways a request can fail into the AuthorizationError its delegate receives.
 * cancelledError carries the canceled code and the other builders go through failedError, so
 * failures differ only in their sentence. errorForFidoResult maps libfido2 results onto these
 * builders; it has no case for FIDO_OK, which outcomeOf handles before calling it.
 */
#include "platform/linux/passkey/fido_outcome.h"

#include <fido.h>

namespace platform::linux_passkey {

namespace pp = platform::passkey;

pp::AuthorizationError cancelledError() {
  return {.domain = std::string(pp::authorizationErrorDomain),
          .code = pp::authorizationErrorCanceled,
          .localizedDescription = "The security key request was cancelled."};
}

// isNoCredentials recognises this error by its sentence alone, and runRequest then goes on to
// another key if the person chose among several. No other error may carry the same text.
pp::AuthorizationError noCredentialsError() {
  return failedError("No credentials for this site on the security key.");
}

pp::AuthorizationError notAssociatedError() {
  // Fixed text: the caller's relying party never reaches it, so it cannot steer the outcome.
  return failedError(
      "This app is not associated with domain the request names as its relying party.");
}

pp::AuthorizationError unopenableKeyError(const UnopenableKey& key) {
  std::string sentence = "A security key is connected, but this user can't open it (" + key.device +
                         ": " + key.reason +
                         "). Add a udev rule that gives this user access to security keys "
                         "(TAG+=\"uaccess\" for the FIDO usage page; Debian's libfido2-1 has "
                         "such rules for known keys)";
  // The group advice needs a known group other than root: a node owned by "plugdev" gets it, while
  // "root" or an empty name leaves only the udev rule.
  if (!key.group.empty() && key.group != "root") {
    sentence += ", or add this user to the group \"" + key.group + "\" that owns the device";
  }
  return failedError(sentence + ", then unplug the key and plug it in again.");
}

pp::AuthorizationError noPinPromptError() {
  return failedError(
      "The security key needs its PIN, but no PIN prompt could be shown. Install pinentry "
      "(pinentry-gnome3, pinentry-gtk2, pinentry-qt or pinentry-curses), or set "
      "LARKSPIRE_PINENTRY to the pinentry program to use.");
}

pp::AuthorizationError failedError(std::string sentence) {
  return {.domain = std::string(pp::authorizationErrorDomain),
          .code = pp::authorizationErrorFailed,
          .localizedDescription = std::move(sentence)};
}

pp::AuthorizationError errorForFidoResult(int result) {
  switch (result) {
    case FIDO_ERR_NO_CREDENTIALS:
      return noCredentialsError();
    // A touch that was refused, cancelled or not given in time counts as a cancellation, not a
    // failure.
    case FIDO_ERR_KEEPALIVE_CANCEL:
    case FIDO_ERR_OPERATION_DENIED:
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
      return cancelledError();
    case FIDO_ERR_PIN_BLOCKED:
      return failedError(
          "The security key's PIN is blocked after too many wrong tries. Reset the key to use "
          "it again.");
    case FIDO_ERR_PIN_AUTH_BLOCKED:
      return failedError(
          "The security key stopped taking PINs after several wrong tries. Unplug it, plug it "
          "in again and retry.");
    case FIDO_ERR_UV_BLOCKED:
      return failedError(
          "The security key's built-in verification is blocked. Unlock it with its PIN, then "
          "try again.");
    case FIDO_ERR_UV_INVALID:
      return failedError("The security key couldn't verify you. Try again.");
    case FIDO_ERR_PIN_NOT_SET:
      return failedError("Set a PIN on the security key, then try again.");
    // A wrong PIN has no case because withPin asks for it again itself. FIDO_ERR_RX well before
    // the deadline ends up here, described by fido_strerr.
    default:
      break;
  }
  return failedError(std::string("The security key couldn't sign you in (") + fido_strerr(result) +
                     "). Unplug it, plug it in again and retry.");
}

}  // namespace platform::linux_passkey

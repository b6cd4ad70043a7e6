#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "passkey_window.h"

namespace platform::passkey {

using Bytes = std::vector<std::uint8_t>;

enum class UserVerificationPreference { required, preferred, discouraged };

// An assertion request for the platform authenticator.
struct AssertionRequest {
  std::string relyingPartyIdentifier;
  Bytes challenge;
  // Absent: no allowed-credential list was set. Present (possibly empty): the list set.
  std::optional<std::vector<Bytes>> allowedCredentials;
  UserVerificationPreference userVerificationPreference = UserVerificationPreference::preferred;
  bool operator==(const AssertionRequest&) const = default;
};

// A passkey assertion made by the platform authenticator.
struct PlatformPublicKeyCredentialAssertion {
  Bytes credentialID;
  Bytes rawClientDataJSON;
  Bytes rawAuthenticatorData;
  Bytes signature;
  std::optional<Bytes> userID;
};

// Any credential that is not a platform passkey assertion.
struct OtherCredential {};

struct Authorization {
  std::variant<PlatformPublicKeyCredentialAssertion, OtherCredential> credential;
};

struct AuthorizationError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
};

// The domain of the authenticator's own errors, and its code for a prompt the user
// dismissed.
inline constexpr std::string_view authorizationErrorDomain = "AuthorizationErrorDomain";
inline constexpr long authorizationErrorCanceled = 1001;
inline constexpr long authorizationErrorFailed = 1004;

class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate() = default;
  virtual void authorizationControllerDidCompleteWithAuthorization(
      const Authorization& authorization) = 0;
  virtual void authorizationControllerDidCompleteWithError(const AuthorizationError& error) = 0;
};

class PresentationContextProviding {
 public:
  virtual ~PresentationContextProviding() = default;
  virtual PresentationAnchor presentationAnchorForAuthorizationController() = 0;
};

// Runs one request. The controller keeps only weak references to its delegate and
// provider; whoever owns them keeps them alive while the request runs.
class AuthorizationController {
 public:
  virtual ~AuthorizationController() = default;
  virtual void setDelegate(std::weak_ptr<AuthorizationControllerDelegate> delegate) = 0;
  virtual void setPresentationContextProvider(
      std::weak_ptr<PresentationContextProviding> provider) = 0;
  // Starts the request and returns without waiting. Exactly one of the two delegate
  // operations follows, on a thread of the authenticator's choosing.
  virtual void performRequests() = 0;
  // Ends a performed request early, for when nobody waits for it any more. Its one
  // outcome still follows.
  virtual void cancel() = 0;
};

// The platform authenticator (passkeys kept by the system).
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  virtual std::shared_ptr<AuthorizationController> authorizationController(
      AssertionRequest request) = 0;
};

}  // namespace platform::passkey

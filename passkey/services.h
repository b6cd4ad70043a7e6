#pragma once

#include "platform/passkey_authenticator.h"
#include "platform/passkey_entitlements.h"
#include "platform/passkey_os_version.h"
#include "platform/passkey_window.h"

namespace passkey {

// The platform services the passkey module reaches, installed once when the module
// loads. The services live for the rest of the process.
struct Services {
  platform::passkey::OperatingSystem* operatingSystem = nullptr;
  platform::passkey::Entitlements* entitlements = nullptr;
  platform::passkey::Windows* windows = nullptr;
  platform::passkey::Authenticator* authenticator = nullptr;
};

// The installed services. Only valid after `installServices`.
const Services& services();

// Installs the services for the process. Later calls replace the set, which only tests do.
void installServices(const Services& services);

}  // namespace passkey

#pragma once

namespace passkey {

// Whether passkey sign-in can work in this process: the system is recent enough and the
// process carries the associated-domains entitlement with the app's web-credentials entry.
// Reads the entitlement afresh on every call.
bool available();

}  // namespace passkey

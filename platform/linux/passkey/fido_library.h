#pragma once

namespace platform::linux_passkey {

// Initialises libfido2 once per process, before any other call into it. U2F fallback stays
// off: a key that answers CTAP2 badly should fail loudly, not be retried as a U2F key.
void initialiseFido();

}  // namespace platform::linux_passkey

#pragma once

#include <string>
#include <vector>

namespace platform::linux_passkey {

// The environment a pinentry starts with: only what it needs to show itself (display and
// session, locale, terminal, HOME and PATH), taken from `environment` ("NAME=value"
// entries, null-terminated), never the host's whole one.
std::vector<std::string> pinentryEnvironment(const char* const* environment);

// The Assuan options that tell a pinentry about its caller, as "name=value": the terminal
// (ttyname from the first of standard input, output and error that is one, ttytype), the
// locale (lc-ctype, lc-messages) and the X display, each only where known.
std::vector<std::string> callerOptions();

}  // namespace platform::linux_passkey

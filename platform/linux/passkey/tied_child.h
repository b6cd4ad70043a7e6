#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::linux_passkey {

// The file to run for `program`: itself when it names a path (has a slash) and may be run,
// else the first executable of that name on `searchPath` (a PATH value). Empty when there is
// none.
std::string executablePath(const std::string& program, const char* searchPath);

// Starts `path` with `environment` ("NAME=value" entries), no shell and no arguments, with
// `socket` as its standard input and output, /dev/null as its standard error and no other
// descriptor. The child dies with the calling thread: when that thread ends (with its
// process killed by any signal, or exiting), the kernel kills the child, so it never
// outlives a host that could not clean up. Its signal mask and dispositions start from
// the defaults. The process id, or -1 when it could not be started.
pid_t startTiedChild(const std::string& path, int socket,
                     const std::vector<std::string>& environment);

}  // namespace platform::linux_passkey

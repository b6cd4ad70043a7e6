#pragma once

#include <string>

namespace platform::linux_backend {

// Installs the Linux services for the life of the process, with the speech models found
// under modelDirectory.
void installLinuxServices(const std::string& modelDirectory);

}  // namespace platform::linux_backend

/*
 * Holds the process-wide set of service pointers; installing copies the pointers, not the
 * services.
 */
#include "passkey/services.h"

namespace passkey {

namespace {
Services installed;
}

const Services& services() {
  return installed;
}

void installServices(const Services& services) {
  installed = services;
}

}  // namespace passkey

// The helper's services for its test build: the speech models come from the folder named by
// LARKSPIRE_TEST_MODEL_DIR when it is set, so a test can make model loading wait.
#include <cstdlib>

#include "platform/linux/linux_services.h"
#include "platform/linux/speech_models.h"
#include "platform/services.h"

namespace platform {

void installPlatformServices() {
  const char* folder = std::getenv("LARKSPIRE_TEST_MODEL_DIR");
  linux_backend::installLinuxServices(folder ? folder : linux_backend::defaultModelDirectory());
}

}  // namespace platform

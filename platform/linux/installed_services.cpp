#include "platform/linux/linux_services.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/services.h"

namespace platform {

void installPlatformServices() {
  linux_backend::installLinuxServices(linux_backend::modelDirectoryFromEnvironment());
}

}  // namespace platform

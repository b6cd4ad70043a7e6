#include "platform/linux/speech/whisper/model_folders.h"

#include <cstdlib>

namespace platform::linux_backend {

namespace {

// The XDG rules ignore a relative base folder, which would depend on the working folder; an
// empty value counts as unset, as shells make it easy to export one by accident.
bool isAbsoluteFolder(const char* value) {
  return value && *value && std::filesystem::path(value).is_absolute();
}

}  // namespace

ModelFolders modelFolders(const char* hostModels, const char* xdgCacheHome, const char* home) {
  ModelFolders folders;
  if (hostModels && *hostModels) folders.readOnly.emplace_back(hostModels);
  folders.readOnly.emplace_back(systemModelFolder);
  if (isAbsoluteFolder(xdgCacheHome)) {
    folders.cache = std::filesystem::path(xdgCacheHome) / "larkspire" / "models";
  } else if (isAbsoluteFolder(home)) {
    folders.cache = std::filesystem::path(home) / ".cache" / "larkspire" / "models";
  }
  return folders;
}

ModelFolders modelFoldersFromEnvironment() {
  return modelFolders(std::getenv("LARKSPIRE_SPEECH_MODELS"), std::getenv("XDG_CACHE_HOME"),
                      std::getenv("HOME"));
}

}  // namespace platform::linux_backend

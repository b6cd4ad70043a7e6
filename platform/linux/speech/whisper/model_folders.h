#pragma once

#include <filesystem>
#include <vector>

namespace platform::linux_backend {

// Where Whisper model files are looked for, and where downloads install them.
struct ModelFolders {
  std::vector<std::filesystem::path> readOnly;  // searched first, in order; never written
  std::filesystem::path cache;                  // empty when no folder for it can be named
};

// The system's model folder, which an administrator fills for machines without internet.
inline constexpr const char* systemModelFolder = "/usr/share/larkspire/models";

// The folders for these values of LARKSPIRE_SPEECH_MODELS, XDG_CACHE_HOME and HOME (nullptr
// for an unset variable): the host's folder when it names one, the system's folder, and the
// user's cache by the XDG rules.
ModelFolders modelFolders(const char* hostModels, const char* xdgCacheHome, const char* home);

// `modelFolders` of the environment.
ModelFolders modelFoldersFromEnvironment();

}  // namespace platform::linux_backend

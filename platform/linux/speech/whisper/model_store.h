#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/speech/whisper/model_catalog.h"
#include "platform/linux/speech/whisper/model_folders.h"

namespace platform::linux_backend {

struct HubOptions {
  std::string endpoint = "https://huggingface.co";
  std::chrono::seconds stallTimeout{30};
  std::chrono::seconds connectTimeout{30};
};

// The hub's options, with the endpoint from HF_ENDPOINT when it names one, as the hub's own
// clients allow (a mirror, or a server of one's own).
HubOptions hubOptionsFromEnvironment();

// The steps of an installation that know whisper.cpp's format.
struct WhisperModelFormat {
  // Converts the checkpoint files in a folder into one whisper.cpp model file.
  std::function<void(const std::filesystem::path& folder, const std::filesystem::path& output)>
      convert;
  // Whether a file is a whole whisper.cpp model, not one cut short.
  std::function<bool(const std::filesystem::path& path)> isComplete;
};

// whisper.cpp's format as the helper reads it.
WhisperModelFormat whisperCppFormat();

// The installed Whisper models, and their installation from the model hub into the cache.
class WhisperModelStore {
 public:
  WhisperModelStore(ModelFolders folders, HubOptions hub,
                    WhisperModelFormat format = whisperCppFormat());

  // The installed model file: the first of the read-only folders, then the cache, that holds
  // the model's file and a complete one. Never touches the network.
  std::optional<std::filesystem::path> installed(const WhisperModelSpec& model) const;

  // Downloads, verifies and converts the model into the cache and returns its file, or the
  // file that another installer put there meanwhile. Blocks until done; throws PlatformError.
  std::filesystem::path install(const WhisperModelSpec& model) const;

 private:
  std::filesystem::path installLocked(const WhisperModelSpec& model) const;

  ModelFolders folders_;
  HubOptions hub_;
  WhisperModelFormat format_;
};

}  // namespace platform::linux_backend

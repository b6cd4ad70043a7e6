#include "platform/linux/speech/whisper/model_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/linux/speech/whisper/checkpoint_conversion.h"
#include "platform/linux/speech/whisper/hub_download.h"
#include "platform/linux/speech/whisper/whisper_model_check.h"

namespace platform::linux_backend {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The cache holds what the user downloaded; nobody else need read it, as the XDG rules ask.
void createPrivateFolders(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throwErrno("creating " + partial.string());
    }
  }
}

// Held while a model is installed, so that installers of the same model take turns; the
// kernel lets go of it when a process dies.
class InstallLock {
 public:
  explicit InstallLock(const fs::path& path)
      : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (descriptor_ < 0) throwErrno("opening " + path.string());
    while (::flock(descriptor_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(descriptor_);
        throw std::system_error(error, std::generic_category(), "locking " + path.string());
      }
    }
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock() { ::close(descriptor_); }

 private:
  int descriptor_;
};

// A fresh folder for one installation's downloads, removed with all it holds.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const fs::path& prefix) {
    std::string pattern = prefix.string() + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throwErrno("creating a folder in " + prefix.parent_path().string());
    path_ = pattern;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Written to disk before it takes the final name, so that a crash cannot leave the name on a
// file whose data never arrived.
void syncToDisk(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throwErrno("opening " + path.string());
  const int result = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (result != 0)
    throw std::system_error(error, std::generic_category(), "syncing " + path.string());
}

std::string partialPrefix(const WhisperModelSpec& model) {
  return "." + model.name + ".partial-";
}

// Folders of installations that were killed; only an installer holding the lock calls this,
// so none of them is in use.
void removeLeftovers(const fs::path& cache, const WhisperModelSpec& model) {
  const auto prefix = partialPrefix(model);
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(cache, error)) {
    if (entry.path().filename().string().starts_with(prefix)) leftovers.push_back(entry.path());
  }
  for (const auto& leftover : leftovers) fs::remove_all(leftover, error);
}

std::string fileUrl(std::string endpoint, const WhisperModelSpec& model, const HubFile& file) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  return endpoint + "/" + model.repository + "/resolve/" + model.revision + "/" + file.path;
}

std::string storageReason(const std::system_error& error) {
  if (const auto* filesystemError = dynamic_cast<const fs::filesystem_error*>(&error)) {
    return filesystemError->path1().string() + ": " + error.code().message();
  }
  return error.what();
}

// The reason of a message that is a sentence of its own, to go inside another.
std::string clause(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

}  // namespace

HubOptions hubOptionsFromEnvironment() {
  HubOptions options;
  if (const char* endpoint = std::getenv("HF_ENDPOINT"); endpoint && *endpoint) {
    options.endpoint = endpoint;
  }
  return options;
}

WhisperModelFormat whisperCppFormat() {
  return {convertCheckpoint, [](const fs::path& path) { return isCompleteWhisperModel(path); }};
}

WhisperModelStore::WhisperModelStore(ModelFolders folders, HubOptions hub,
                                     WhisperModelFormat format)
    : folders_(std::move(folders)), hub_(std::move(hub)), format_(std::move(format)) {}

std::optional<fs::path> WhisperModelStore::installed(const WhisperModelSpec& model) const {
  std::vector<fs::path> searched = folders_.readOnly;
  if (!folders_.cache.empty()) searched.push_back(folders_.cache);
  for (const auto& folder : searched) {
    auto candidate = folder / model.fileName();
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && format_.isComplete(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path WhisperModelStore::install(const WhisperModelSpec& model) const {
  const auto host = urlHost(hub_.endpoint);
  const auto cache = folders_.cache.string();
  if (folders_.cache.empty()) {
    throw PlatformError("The speech model " + model.name +
                        " isn't installed and there is no folder to download it into, as "
                        "neither XDG_CACHE_HOME nor HOME names one. Set HOME, or put " +
                        model.fileName() + " into " + systemModelFolder + ".");
  }
  try {
    return installLocked(model);
  } catch (const DownloadError& error) {
    throw PlatformError("The speech model " + model.name +
                        " isn't installed and couldn't be downloaded from " + host + ": " +
                        error.what() + ". Connect to the internet and try again, or put " +
                        model.fileName() + " into " + cache + ".");
  } catch (const std::system_error& error) {
    throw PlatformError("The speech model " + model.name +
                        " isn't installed and couldn't be saved into " + cache + ": " +
                        storageReason(error) +
                        ". Free some disk space or make that folder writable, or put " +
                        model.fileName() + " into it.");
  }
}

fs::path WhisperModelStore::installLocked(const WhisperModelSpec& model) const {
  const auto& cache = folders_.cache;
  createPrivateFolders(cache);
  const InstallLock lock(cache / ("." + model.name + ".lock"));
  removeLeftovers(cache, model);

  // Another installer may have finished while this one waited for the lock.
  const auto final = cache / model.fileName();
  std::error_code error;
  if (fs::is_regular_file(final, error) && format_.isComplete(final)) return final;

  const TemporaryFolder folder(cache / partialPrefix(model));
  const DownloadTimeouts timeouts{hub_.connectTimeout, hub_.stallTimeout};
  for (const auto& file : model.files) {
    downloadHubFile(fileUrl(hub_.endpoint, model, file), file, folder.path() / file.path, timeouts);
  }

  const auto converted = folder.path() / model.fileName();
  const auto host = urlHost(hub_.endpoint);
  try {
    format_.convert(folder.path(), converted);
  } catch (const std::exception& conversionError) {
    throw PlatformError(
        "The speech model " + model.name + " was downloaded from " + host +
        " but couldn't be converted to whisper.cpp's format: " + clause(conversionError.what()) +
        ". Put " + model.fileName() + " into " + cache.string() + " instead.");
  }
  if (!format_.isComplete(converted)) {
    throw PlatformError("The speech model " + model.name + " was downloaded from " + host +
                        " but its conversion to whisper.cpp's format came out incomplete. Put " +
                        model.fileName() + " into " + cache.string() + " instead.");
  }
  syncToDisk(converted);
  fs::rename(converted, final);
  syncToDisk(cache);
  return final;
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/pocketsphinx/model_check.h"

#include <ckd_alloc.h>
#include <fcntl.h>
#include <ngram_model.h>
#include <pocketsphinx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/speech/pocketsphinx/model_files.h"

namespace platform::linux_backend {

namespace {

namespace fs = std::filesystem;

// The acoustic model's files are a few megabytes; anything far larger is not one of them.
constexpr std::size_t kLargestAcousticFile = 256u << 20;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Extent { whole, start };

// A non-empty regular file, whole (refused past `limit`) or its first `limit` bytes; nothing
// when it is not one. Opened without blocking, so a FIFO in a file's place is refused at once
// instead of waiting for a writer.
std::optional<std::string> readRegularFile(const fs::path& path, std::size_t limit, Extent extent) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size <= 0) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > limit && extent == Extent::whole) return std::nullopt;
  std::string bytes(std::min(size, limit), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // shorter than it said, or unreadable
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Whether the file at `path` is a whole acoustic-model file whose bytes pass `check`.
template <bool (*check)(std::string_view)>
bool sound(const fs::path& path) {
  const auto bytes = readRegularFile(path, kLargestAcousticFile, Extent::whole);
  return bytes && check(*bytes);
}

bool isNonEmptyRegularFile(const fs::path& path) {
  return readRegularFile(path, 4096, Extent::start).has_value();
}

// Present even as a dangling link, which the library would try and fail to open.
bool isPresent(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A file that the library reads when it is there: absent is fine, present it must be sound.
bool isAbsentOr(const fs::path& path, bool (*isSound)(const fs::path&)) {
  return !isPresent(path) || isSound(path);
}

}  // namespace

bool modelFilesAreSound(const SpeechModel& model) {
  const fs::path acoustic(model.acousticModel);
  std::error_code error;
  if (!fs::is_directory(acoustic, error)) return false;
  const auto mdef = sound<isSoundModelDefinition>;
  const auto gaussians = sound<isSoundGaussianFile>;
  const auto cube = sound<isSoundCubeFile>;
  return mdef(acoustic / "mdef") && gaussians(acoustic / "means") &&
         gaussians(acoustic / "variances") && cube(acoustic / "transition_matrices") &&
         (isPresent(acoustic / "mixture_weights") || isPresent(acoustic / "sendump")) &&
         isAbsentOr(acoustic / "mixture_weights", cube) &&
         isAbsentOr(acoustic / "sendump", sound<isSoundSenoneDump>) &&
         isAbsentOr(acoustic / "feat.params", isNonEmptyRegularFile) &&
         isAbsentOr(acoustic / "noisedict", isNonEmptyRegularFile) &&
         isAbsentOr(acoustic / "feature_transform", isNonEmptyRegularFile) &&
         isAbsentOr(acoustic / "senmgau", isNonEmptyRegularFile) &&
         isNonEmptyRegularFile(model.dictionary) && isNonEmptyRegularFile(model.languageModel);
}

bool decoderIsUsable(ps_decoder_s* decoder) {
  // The search wraps its language model in a set whose words it maps onto the dictionary's;
  // the model itself keeps its own words.
  ngram_model_t* set = ps_get_lm(decoder, ps_get_search(decoder));
  if (!set) return false;
  ngram_model_set_iter_t* models = ngram_model_set_iter(set);
  if (!models) return false;
  const char* name = nullptr;
  ngram_model_t* languageModel = ngram_model_set_iter_model(models, &name);
  ngram_model_set_iter_free(models);
  if (!languageModel) return false;
  const auto words = static_cast<std::int32_t>(ngram_model_get_counts(languageModel)[0]);
  if (words <= 0) return false;
  // A sample across the whole vocabulary is as telling as all of it, at a fraction of the
  // time.
  constexpr std::int32_t kSample = 2000;
  const std::int32_t step = std::max(1, words / kSample);
  std::int32_t asked = 0;
  std::int32_t pronounced = 0;
  for (std::int32_t id = 0; id < words; id += step) {
    const char* word = ngram_word(languageModel, id);
    if (!word || *word == '<') continue;  // sentence marks have no pronunciation
    ++asked;
    if (char* phones = ps_lookup_word(decoder, word)) {
      ++pronounced;
      ckd_free(phones);
    }
  }
  return asked > 0 && pronounced * 2 >= asked;
}

}  // namespace platform::linux_backend

#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace platform::linux_backend {

// The bytes of a model file, read where the check asks, so that it runs over a file or over
// bytes in memory alike.
class WhisperModelSource {
 public:
  virtual ~WhisperModelSource() = default;

  virtual std::uint64_t size() const = 0;
  // Fills `into` with the bytes at `offset`; false if they are not all there.
  virtual bool read(std::uint64_t offset, std::span<char> into) = 0;
};

// Whether a whisper.cpp model file holds together, checked before every load: its magic,
// plausible hyperparameters, the mel filters and the vocabulary, and the header of every
// tensor whisper.cpp expects, in the type and shape it expects, each tensor's data skipped by
// its size, ending exactly at the end of the file. Fast: the data itself is not read.
bool isCompleteWhisperModel(WhisperModelSource& source);
bool isCompleteWhisperModelBytes(std::string_view bytes);
// False as well for a file that cannot be read.
bool isCompleteWhisperModel(const std::filesystem::path& path);

}  // namespace platform::linux_backend

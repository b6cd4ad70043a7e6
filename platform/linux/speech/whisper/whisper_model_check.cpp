#include "platform/linux/speech/whisper/whisper_model_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

namespace {

// whisper.cpp reads at most four extents into a fixed array.
constexpr std::int32_t kMaxDimensions = 4;
// Far above the longest name whisper.cpp knows.
constexpr std::int32_t kMaxNameLength = 256;

class Cursor {
 public:
  explicit Cursor(WhisperModelSource& source) : source_(source), size_(source.size()) {}

  std::optional<std::int32_t> int32() {
    std::array<char, 4> bytes{};
    if (!read(bytes)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
  }
  bool read(std::span<char> into) {
    if (into.size() > remaining() || !source_.read(offset_, into)) return false;
    offset_ += into.size();
    return true;
  }
  bool skip(std::uint64_t count) {
    if (count > remaining()) return false;
    offset_ += count;
    return true;
  }
  std::uint64_t remaining() const { return size_ - offset_; }

 private:
  WhisperModelSource& source_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

std::optional<WhisperHyperparameters> hyperparametersOf(Cursor& cursor) {
  WhisperHyperparameters h;
  for (auto* field :
       {&h.vocabularySize, &h.audioContext, &h.audioState, &h.audioHeads, &h.audioLayers,
        &h.textContext, &h.textState, &h.textHeads, &h.textLayers, &h.melBins, &h.fileType}) {
    const auto value = cursor.int32();
    if (!value) return std::nullopt;
    *field = *value;
  }
  if (!implausibleHyperparameter(h).empty()) return std::nullopt;
  return h;
}

bool hasFilters(Cursor& cursor, const WhisperHyperparameters& h) {
  const auto melBins = cursor.int32();
  const auto fftBins = cursor.int32();
  return melBins == h.melBins && fftBins == kMelFftBins &&
         cursor.skip(std::uint64_t{4} * static_cast<std::uint64_t>(h.melBins) * kMelFftBins);
}

bool hasVocabulary(Cursor& cursor, const WhisperHyperparameters& h) {
  const auto count = cursor.int32();
  if (!count || *count < 1 || *count > h.vocabularySize) return false;
  for (std::int32_t i = 0; i < *count; ++i) {
    const auto length = cursor.int32();
    if (!length || !cursor.skip(static_cast<std::uint32_t>(*length))) return false;
  }
  return true;
}

// One tensor: its header as whisper.cpp expects it for its name, and its data skipped. Returns
// the name, or nullopt.
std::optional<std::string> tensorOf(Cursor& cursor, const WhisperHyperparameters& h) {
  const auto dimensions = cursor.int32();
  const auto nameLength = cursor.int32();
  const auto type = cursor.int32();
  if (!dimensions || *dimensions < 1 || *dimensions > kMaxDimensions) return std::nullopt;
  if (!nameLength || *nameLength < 1 || *nameLength > kMaxNameLength || !type) return std::nullopt;
  std::vector<std::int64_t> ne;
  for (std::int32_t i = 0; i < *dimensions; ++i) {
    const auto extent = cursor.int32();
    if (!extent || *extent < 1) return std::nullopt;
    ne.push_back(*extent);
  }
  std::string name(static_cast<std::size_t>(*nameLength), '\0');
  if (!cursor.read(name)) return std::nullopt;
  auto expected = whisperTensorLayout(name, h);
  if (!expected || static_cast<std::int32_t>(expected->type) != *type) return std::nullopt;
  // Extents beyond those written are 1 for whisper.cpp.
  ne.resize(kMaxDimensions, 1);
  expected->ne.resize(kMaxDimensions, 1);
  if (ne != expected->ne) return std::nullopt;
  const auto bytes = ggmlTensorBytes(expected->type, ne);
  if (!bytes || !cursor.skip(*bytes)) return std::nullopt;
  return name;
}

bool hasTensors(Cursor& cursor, const WhisperHyperparameters& h) {
  std::set<std::string> names;
  while (cursor.remaining() > 0) {
    auto name = tensorOf(cursor, h);
    if (!name || !names.insert(std::move(*name)).second) return false;
  }
  return static_cast<std::int64_t>(names.size()) == whisperTensorCount(h);
}

class BytesSource final : public WhisperModelSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, std::span<char> into) override {
    if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
    std::memcpy(into.data(), bytes_.data() + offset, into.size());
    return true;
  }

 private:
  std::string_view bytes_;
};

// The check reads front to back in small pieces with jumps over the tensors' data: one block
// read a jump, not one a field.
class FileSource final : public WhisperModelSource {
 public:
  FileSource(std::ifstream& file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<char> into) override {
    if (offset > size_ || into.size() > size_ - offset) return false;
    if (offset < blockStart_ || offset + into.size() > blockStart_ + block_.size()) {
      if (!fill(offset, into.size())) return false;
    }
    std::memcpy(into.data(), block_.data() + (offset - blockStart_), into.size());
    return true;
  }

 private:
  static constexpr std::uint64_t kBlockSize = 1 << 16;

  bool fill(std::uint64_t offset, std::size_t least) {
    const auto length =
        std::min<std::uint64_t>(std::max<std::uint64_t>(kBlockSize, least), size_ - offset);
    block_.resize(static_cast<std::size_t>(length));
    blockStart_ = offset;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    if (file_.read(block_.data(), static_cast<std::streamsize>(length))) return true;
    block_.clear();
    return false;
  }

  std::ifstream& file_;
  std::uint64_t size_;
  std::vector<char> block_;
  std::uint64_t blockStart_ = 0;
};

}  // namespace

bool isCompleteWhisperModel(WhisperModelSource& source) {
  Cursor cursor(source);
  const auto magic = cursor.int32();
  if (!magic || static_cast<std::uint32_t>(*magic) != kGgmlMagic) return false;
  const auto hyperparameters = hyperparametersOf(cursor);
  return hyperparameters && hasFilters(cursor, *hyperparameters) &&
         hasVocabulary(cursor, *hyperparameters) && hasTensors(cursor, *hyperparameters);
}

bool isCompleteWhisperModelBytes(std::string_view bytes) {
  BytesSource source(bytes);
  return isCompleteWhisperModel(source);
}

bool isCompleteWhisperModel(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  FileSource source(file, size);
  return isCompleteWhisperModel(source);
}

}  // namespace platform::linux_backend

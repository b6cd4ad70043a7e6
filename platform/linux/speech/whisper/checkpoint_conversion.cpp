#include "platform/linux/speech/whisper/checkpoint_conversion.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/speech/whisper/checkpoint_config.h"
#include "platform/linux/speech/whisper/checkpoint_mel_filters.h"
#include "platform/linux/speech/whisper/checkpoint_tensor_data.h"
#include "platform/linux/speech/whisper/checkpoint_tensor_plan.h"
#include "platform/linux/speech/whisper/checkpoint_vocabulary.h"
#include "platform/linux/speech/whisper/model_format_error.h"
#include "platform/linux/speech/whisper/safetensors.h"
#include "platform/linux/speech/whisper/whisper_file_encoding.h"

namespace platform::linux_backend {

namespace {

namespace fs = std::filesystem;

// Large enough that reading and writing cost no more than the conversion between them.
constexpr std::uint64_t kPieceBytes = 1 << 20;

std::string readSmallFile(const fs::path& folder, const std::string& name) {
  std::ifstream file(folder / name, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(file), {});
  if (!file.is_open() || file.bad()) {
    throw ModelFormatError("The model's " + name + " is missing or cannot be read.");
  }
  return text;
}

// The checkpoint's tensor file, read where asked.
class TensorFile {
 public:
  explicit TensorFile(const fs::path& path) : file_(path, std::ios::binary) {
    std::error_code error;
    size_ = fs::file_size(path, error);
    if (!file_ || error) {
      throw ModelFormatError("The model's model.safetensors is missing or cannot be read.");
    }
  }

  std::uint64_t size() const { return size_; }

  // The `length` bytes at `offset`, which the header has placed inside the file.
  void read(std::uint64_t offset, std::uint64_t length, std::string& into) {
    into.resize(static_cast<std::size_t>(length));
    file_.seekg(static_cast<std::streamoff>(offset));
    if (!file_.read(into.data(), static_cast<std::streamsize>(length))) {
      throw ModelFormatError("The model's model.safetensors could not be read to its end.");
    }
  }

 private:
  std::ifstream file_;
  std::uint64_t size_ = 0;
};

std::vector<SafetensorsTensor> tensorsOf(TensorFile& file) {
  std::string bytes;
  file.read(0, std::min(kSafetensorsLengthSize, file.size()), bytes);
  const auto headerLength = safetensorsHeaderLength(bytes, file.size());
  file.read(kSafetensorsLengthSize, headerLength, bytes);
  return parseSafetensorsHeader(bytes, file.size());
}

class ModelWriter {
 public:
  explicit ModelWriter(const fs::path& path) : path_(path) {
    out_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_) fail();
  }

  void write(std::string_view bytes) {
    if (!out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) fail();
  }
  void close() {
    out_.close();
    if (!out_) fail();
  }

 private:
  [[noreturn]] void fail() {
    throw std::runtime_error("The model file " + path_.string() + " could not be written.");
  }

  fs::path path_;
  std::vector<char> buffer_ = std::vector<char>(kPieceBytes);
  std::ofstream out_;
};

}  // namespace

void convertCheckpoint(const fs::path& folder, const fs::path& output) {
  const auto hyperparameters = hyperparametersFromConfig(readSmallFile(folder, "config.json"));
  const auto filters = melFiltersFromPreprocessorConfig(
      readSmallFile(folder, "preprocessor_config.json"), hyperparameters.melBins);
  const auto tokens = vocabularyFromJson(readSmallFile(folder, "vocab.json"));
  if (tokens.size() > static_cast<std::size_t>(hyperparameters.vocabularySize)) {
    throw ModelFormatError("The model's vocab.json holds more tokens than its config.json says.");
  }
  TensorFile tensors(folder / "model.safetensors");
  const auto plan = planTensorConversions(tensorsOf(tensors), hyperparameters);

  ModelWriter writer(output);
  writer.write(encodeModelPrefix(hyperparameters, filters, tokens));
  std::string piece;
  std::string converted;
  for (const auto& tensor : plan) {
    writer.write(encodeTensorHeader(tensor.name, tensor.layout.ne, tensor.layout.type));
    for (auto offset = tensor.source.begin; offset < tensor.source.end; offset += kPieceBytes) {
      tensors.read(offset, std::min(kPieceBytes, tensor.source.end - offset), piece);
      converted.clear();
      appendConvertedElements(piece, tensor.source.dtype, tensor.layout.type, converted);
      writer.write(converted);
    }
  }
  writer.close();
}

}  // namespace platform::linux_backend

// Any bytes as a checkpoint's tensor file. Whatever the header claims, a header that is taken
// describes tensors whose bytes lie in order inside the data section, apart from each other,
// each exactly as long as its type and shape say; anything else is refused with
// ModelFormatError, and no other exception escapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/speech/whisper/model_format_error.h"
#include "platform/linux/speech/whisper/safetensors.h"

namespace {

namespace lb = platform::linux_backend;

void checkLayout(const std::vector<lb::SafetensorsTensor>& tensors, std::uint64_t dataStart,
                 std::uint64_t fileSize) {
  std::uint64_t previousEnd = dataStart;
  for (const auto& tensor : tensors) {
    if (tensor.begin < previousEnd || tensor.end < tensor.begin || tensor.end > fileSize) {
      std::abort();
    }
    if (tensor.end - tensor.begin !=
        tensor.elementCount() * lb::safetensorsDtypeSize(tensor.dtype)) {
      std::abort();
    }
    previousEnd = tensor.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  try {
    const auto length = lb::safetensorsHeaderLength(file, size);
    const auto tensors = lb::parseSafetensorsHeader(file.substr(8, length), size);
    checkLayout(tensors, 8 + length, size);
  } catch (const lb::ModelFormatError&) {
  }
  return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// The element types of a checkpoint's tensors that the conversion reads.
enum class SafetensorsDtype { F32, F16, BF16 };

std::uint64_t safetensorsDtypeSize(SafetensorsDtype dtype);

// One tensor of a safetensors file: its bytes are [begin, end) of the whole file.
struct SafetensorsTensor {
  std::string name;
  SafetensorsDtype dtype = SafetensorsDtype::F32;
  std::vector<std::uint64_t> shape;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;

  std::uint64_t elementCount() const;
};

// The size of the eight-byte length that starts a safetensors file.
inline constexpr std::uint64_t kSafetensorsLengthSize = 8;

// The length of the JSON header that a file's first eight bytes announce. Throws
// ModelFormatError if the file cannot hold that header.
std::uint64_t safetensorsHeaderLength(std::string_view firstBytes, std::uint64_t fileSize);

// The tensors that the JSON header of a file of `fileSize` bytes describes, in the order of
// their data. Throws ModelFormatError on a header that is not well formed, a type that is not
// supported, or byte ranges that do not fit the shapes, leave the data section or overlap.
std::vector<SafetensorsTensor> parseSafetensorsHeader(std::string_view header,
                                                      std::uint64_t fileSize);

}  // namespace platform::linux_backend

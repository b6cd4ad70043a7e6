#include "platform/linux/speech/whisper/safetensors.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

// The reference reader refuses larger headers too: no real checkpoint comes near, and a
// claimed one must not make us allocate the whole file.
constexpr std::uint64_t kMaxHeaderLength = 100'000'000;

[[noreturn]] void fail(const std::string& what) {
  throw ModelFormatError("The model's tensor file is damaged: " + what + ".");
}

std::optional<SafetensorsDtype> dtypeNamed(const std::string& name) {
  if (name == "F32") return SafetensorsDtype::F32;
  if (name == "F16") return SafetensorsDtype::F16;
  if (name == "BF16") return SafetensorsDtype::BF16;
  return std::nullopt;
}

std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what) {
  if (!value.is_number_unsigned()) fail(what + " is not a non-negative whole number");
  return value.get<std::uint64_t>();
}

std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b, const std::string& name) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) fail("the shape of \"" + name + "\" is too large");
  return product;
}

SafetensorsTensor tensorFrom(const std::string& name, const nlohmann::json& entry,
                             std::uint64_t dataSize) {
  const std::string quoted = "\"" + name + "\"";
  if (!entry.is_object()) fail("the entry of " + quoted + " is not an object");
  const auto dtype = entry.find("dtype");
  const auto shape = entry.find("shape");
  const auto offsets = entry.find("data_offsets");
  if (dtype == entry.end() || shape == entry.end() || offsets == entry.end()) {
    fail("the entry of " + quoted + " lacks its dtype, shape or data_offsets");
  }
  SafetensorsTensor tensor;
  tensor.name = name;
  if (!dtype->is_string()) fail("the dtype of " + quoted + " is not a string");
  const auto known = dtypeNamed(dtype->get<std::string>());
  if (!known) {
    fail(quoted + " has the data type " + dtype->get<std::string>() + ", which is not supported");
  }
  tensor.dtype = *known;
  if (!shape->is_array()) fail("the shape of " + quoted + " is not a list");
  std::uint64_t bytes = safetensorsDtypeSize(tensor.dtype);
  for (const auto& extent : *shape) {
    tensor.shape.push_back(unsignedValue(extent, "an extent of " + quoted));
    bytes = checkedProduct(bytes, tensor.shape.back(), name);
  }
  if (!offsets->is_array() || offsets->size() != 2) {
    fail("the data_offsets of " + quoted + " are not a pair");
  }
  const auto begin = unsignedValue((*offsets)[0], "the data_offsets of " + quoted);
  const auto end = unsignedValue((*offsets)[1], "the data_offsets of " + quoted);
  if (begin > end || end > dataSize) fail("the bytes of " + quoted + " lie outside its data");
  if (end - begin != bytes) fail("the bytes of " + quoted + " do not match its shape");
  tensor.begin = begin;
  tensor.end = end;
  return tensor;
}

void checkMetadata(const nlohmann::json& metadata) {
  if (!metadata.is_object()) fail("its __metadata__ is not an object");
  for (const auto& value : metadata) {
    if (!value.is_string()) fail("a value of its __metadata__ is not a string");
  }
}

}  // namespace

std::uint64_t safetensorsDtypeSize(SafetensorsDtype dtype) {
  return dtype == SafetensorsDtype::F32 ? 4 : 2;
}

std::uint64_t SafetensorsTensor::elementCount() const {
  std::uint64_t count = 1;
  for (const auto extent : shape) count *= extent;
  return count;
}

std::uint64_t safetensorsHeaderLength(std::string_view firstBytes, std::uint64_t fileSize) {
  if (firstBytes.size() < kSafetensorsLengthSize || fileSize < kSafetensorsLengthSize) {
    fail("it is too short to hold a header");
  }
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < kSafetensorsLengthSize; ++i) {
    length |= static_cast<std::uint64_t>(static_cast<unsigned char>(firstBytes[i])) << (8 * i);
  }
  if (length > fileSize - kSafetensorsLengthSize) {
    fail("its header is longer than the file itself");
  }
  if (length > kMaxHeaderLength) fail("its header is implausibly long");
  return length;
}

std::vector<SafetensorsTensor> parseSafetensorsHeader(std::string_view header,
                                                      std::uint64_t fileSize) {
  if (header.size() > fileSize - std::min(fileSize, kSafetensorsLengthSize)) {
    fail("its header is longer than the file itself");
  }
  const std::uint64_t dataStart = kSafetensorsLengthSize + header.size();
  const std::uint64_t dataSize = fileSize - dataStart;
  const auto json = nlohmann::json::parse(header, nullptr, false);
  if (json.is_discarded()) fail("its header is not valid JSON");
  if (!json.is_object()) fail("its header is not a JSON object");

  std::vector<SafetensorsTensor> tensors;
  for (const auto& [name, entry] : json.items()) {
    if (name == "__metadata__") {
      checkMetadata(entry);
      continue;
    }
    tensors.push_back(tensorFrom(name, entry, dataSize));
  }
  // In the order of the data, so that they are read front to back; empty tensors share
  // offsets, and their names keep the order stable.
  std::sort(tensors.begin(), tensors.end(), [](const auto& a, const auto& b) {
    return a.begin != b.begin ? a.begin < b.begin
           : a.end != b.end   ? a.end < b.end
                              : a.name < b.name;
  });
  for (std::size_t i = 1; i < tensors.size(); ++i) {
    if (tensors[i].begin < tensors[i - 1].end) {
      fail("the bytes of \"" + tensors[i - 1].name + "\" and \"" + tensors[i].name + "\" overlap");
    }
  }
  for (auto& tensor : tensors) {
    tensor.begin += dataStart;
    tensor.end += dataStart;
  }
  return tensors;
}

}  // namespace platform::linux_backend

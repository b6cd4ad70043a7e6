#include "platform/linux/speech/whisper/checkpoint_tensor_data.h"

#include <ggml.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform::linux_backend {

static_assert(std::endian::native == std::endian::little,
              "both files are little-endian, and are copied as they lie");

namespace {

template <typename Element>
Element elementAt(std::string_view elements, std::size_t index) {
  Element value;
  std::memcpy(&value, elements.data() + index * sizeof(Element), sizeof(Element));
  return value;
}

template <typename Element>
void store(char* at, Element value) {
  std::memcpy(at, &value, sizeof(Element));
}

std::uint16_t halfAt(std::string_view elements, std::size_t index, SafetensorsDtype from) {
  switch (from) {
    case SafetensorsDtype::F32:
      return ggml_fp32_to_fp16(elementAt<float>(elements, index));
    case SafetensorsDtype::BF16:
      return ggml_fp32_to_fp16(ggml_bf16_to_fp32({elementAt<std::uint16_t>(elements, index)}));
    case SafetensorsDtype::F16:
      break;
  }
  return elementAt<std::uint16_t>(elements, index);
}

}  // namespace

void appendConvertedElements(std::string_view elements, SafetensorsDtype from, ggml_type to,
                             std::string& out) {
  const auto count = elements.size() / safetensorsDtypeSize(from);
  const std::size_t width = to == GGML_TYPE_F32 ? 4 : 2;
  const auto start = out.size();
  out.resize(start + count * width);
  char* at = out.data() + start;
  for (std::size_t i = 0; i < count; ++i, at += width) {
    const auto half = halfAt(elements, i, from);
    if (to == GGML_TYPE_F32) {
      store(at, ggml_fp16_to_fp32(half));
    } else {
      store(at, half);
    }
  }
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/whisper/whisper_file_encoding.h"

#include <bit>
#include <cstring>

namespace platform::linux_backend {

static_assert(std::endian::native == std::endian::little,
              "the file is little-endian, and its numbers are copied as they lie");

namespace {

template <typename Number>
void append(std::string& out, Number value) {
  char bytes[sizeof(Number)];
  std::memcpy(bytes, &value, sizeof(Number));
  out.append(bytes, sizeof(Number));
}

void appendInt32(std::string& out, std::size_t value) {
  append(out, static_cast<std::int32_t>(value));
}

}  // namespace

std::string encodeModelPrefix(const WhisperHyperparameters& h, const MelFilters& filters,
                              const std::vector<std::string>& tokens) {
  std::string out;
  append(out, kGgmlMagic);
  for (const auto field :
       {h.vocabularySize, h.audioContext, h.audioState, h.audioHeads, h.audioLayers, h.textContext,
        h.textState, h.textHeads, h.textLayers, h.melBins, h.fileType}) {
    append(out, field);
  }
  append(out, filters.melBins);
  append(out, filters.fftBins);
  for (const auto weight : filters.weights) append(out, weight);
  appendInt32(out, tokens.size());
  for (const auto& token : tokens) {
    appendInt32(out, token.size());
    out += token;
  }
  return out;
}

std::string encodeTensorHeader(std::string_view name, const std::vector<std::int64_t>& ne,
                               ggml_type type) {
  std::string out;
  appendInt32(out, ne.size());
  appendInt32(out, name.size());
  append(out, static_cast<std::int32_t>(type));
  for (const auto extent : ne) append(out, static_cast<std::int32_t>(extent));
  out += name;
  return out;
}

}  // namespace platform::linux_backend

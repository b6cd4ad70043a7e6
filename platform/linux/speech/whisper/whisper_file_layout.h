#pragma once

#include <ggml.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// whisper.cpp's model file: the magic, the hyperparameters, the mel filters, the vocabulary,
// then every tensor with its header. All integers are 32-bit little-endian.

inline constexpr std::uint32_t kGgmlMagic = 0x67676d6c;  // "ggml"
// whisper.cpp computes its spectrum over 400 samples and insists on filters for that.
inline constexpr std::int32_t kMelFftBins = 201;
// The file's ftype carries the quantisation format's version in its thousands.
inline constexpr std::int32_t kQuantisationVersionFactor = 1000;

// The hyperparameters, in the order of the file.
struct WhisperHyperparameters {
  std::int32_t vocabularySize = 0;
  std::int32_t audioContext = 0;
  std::int32_t audioState = 0;
  std::int32_t audioHeads = 0;
  std::int32_t audioLayers = 0;
  std::int32_t textContext = 0;
  std::int32_t textState = 0;
  std::int32_t textHeads = 0;
  std::int32_t textLayers = 0;
  std::int32_t melBins = 0;
  std::int32_t fileType = 0;  // 0 all f32, 1 mostly f16, else mostly quantised

  bool operator==(const WhisperHyperparameters&) const = default;
};

// The name of the first hyperparameter that no Whisper model whisper.cpp loads could have, or
// an empty view if all are plausible.
std::string_view implausibleHyperparameter(const WhisperHyperparameters& hyperparameters);

// The mel filter bank, one row of `fftBins` weights a mel bin.
struct MelFilters {
  std::int32_t melBins = 0;
  std::int32_t fftBins = 0;
  std::vector<float> weights;
};

// The element types a tensor of the file may have: those whisper.cpp writes or its
// quantisation tool makes, by ggml's numbering; nullopt for any other number.
std::optional<ggml_type> ggmlTypeNumbered(std::int32_t number);

// The bytes of a tensor of that type and ggml extents (innermost first), or nullopt if rows of
// that length cannot be stored in that type.
std::optional<std::uint64_t> ggmlTensorBytes(ggml_type type, const std::vector<std::int64_t>& ne);

// What whisper.cpp allocates for the tensor of a name: its ggml extents (innermost first) and
// its element type, which follows from the file type. nullopt for a name it does not know.
struct WhisperTensorLayout {
  std::vector<std::int64_t> ne;
  ggml_type type = GGML_TYPE_F32;

  bool operator==(const WhisperTensorLayout&) const = default;
};
std::optional<WhisperTensorLayout> whisperTensorLayout(
    std::string_view name, const WhisperHyperparameters& hyperparameters);

// How many tensors a complete model holds; whisper.cpp refuses a file with fewer.
std::int64_t whisperTensorCount(const WhisperHyperparameters& hyperparameters);

}  // namespace platform::linux_backend

#include "platform/linux/speech/whisper/whisper_file_layout.h"

#include <array>
#include <charconv>
#include <utility>

namespace platform::linux_backend {

namespace {

// Limits well above the largest Whisper model, low enough that no size derived from them
// overflows.
constexpr std::int32_t kMaxVocabulary = 1 << 20;
constexpr std::int32_t kMaxContext = 1 << 16;
constexpr std::int32_t kMaxState = 1 << 14;
constexpr std::int32_t kMaxLayers = 256;
constexpr std::int32_t kMaxMelBins = 1024;
constexpr std::int32_t kMaxQuantisationVersion = 9;

bool within(std::int32_t value, std::int32_t most) {
  return value >= 1 && value <= most;
}

// The layer of "blocks.N.rest" and its rest, if N is written as printf's %d writes it.
std::optional<std::pair<std::int32_t, std::string_view>> layerOf(std::string_view name) {
  if (!name.starts_with("blocks.")) return std::nullopt;
  name.remove_prefix(7);
  const auto dot = name.find('.');
  // No sign, no leading zero.
  if (dot == std::string_view::npos || dot == 0 || name[0] < '0' || name[0] > '9' ||
      (name[0] == '0' && dot > 1)) {
    return std::nullopt;
  }
  std::int32_t layer = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dot, layer);
  if (error != std::errc() || end != name.data() + dot) return std::nullopt;
  return std::pair{layer, name.substr(dot + 1)};
}

std::optional<std::vector<std::int64_t>> blockExtents(std::string_view part, bool decoder,
                                                      std::int64_t state) {
  using Extents = std::vector<std::int64_t>;
  if (decoder && part.starts_with("cross_attn")) part.remove_prefix(6);
  if (part == "mlp_ln.weight" || part == "mlp_ln.bias" || part == "attn_ln.weight" ||
      part == "attn_ln.bias" || part == "mlp.2.bias" || part == "attn.query.bias" ||
      part == "attn.value.bias" || part == "attn.out.bias") {
    return Extents{state};
  }
  if (part == "attn.query.weight" || part == "attn.key.weight" || part == "attn.value.weight" ||
      part == "attn.out.weight") {
    return Extents{state, state};
  }
  if (part == "mlp.0.weight") return Extents{state, 4 * state};
  if (part == "mlp.0.bias") return Extents{4 * state};
  if (part == "mlp.2.weight") return Extents{4 * state, state};
  return std::nullopt;
}

std::optional<std::vector<std::int64_t>> extentsOf(std::string_view name,
                                                   const WhisperHyperparameters& h) {
  using Extents = std::vector<std::int64_t>;
  const std::int64_t state = h.audioState;
  if (name == "encoder.positional_embedding") return Extents{state, h.audioContext};
  if (name == "encoder.conv1.weight") return Extents{3, h.melBins, state};
  if (name == "encoder.conv2.weight") return Extents{3, state, state};
  if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias") return Extents{1, state};
  if (name == "encoder.ln_post.weight" || name == "encoder.ln_post.bias") return Extents{state};
  if (name == "decoder.positional_embedding") return Extents{state, h.textContext};
  if (name == "decoder.token_embedding.weight") return Extents{state, h.vocabularySize};
  if (name == "decoder.ln.weight" || name == "decoder.ln.bias") return Extents{state};
  const bool decoder = name.starts_with("decoder.");
  if (!decoder && !name.starts_with("encoder.")) return std::nullopt;
  const auto layer = layerOf(name.substr(8));
  if (!layer || layer->first >= (decoder ? h.textLayers : h.audioLayers)) return std::nullopt;
  return blockExtents(layer->second, decoder, state);
}

std::optional<ggml_type> weightTypeOf(std::int32_t fileType) {
  switch (fileType % kQuantisationVersionFactor) {
    case 0:
      return GGML_TYPE_F32;
    case 1:
      return GGML_TYPE_F16;
    case 2:
      return GGML_TYPE_Q4_0;
    case 3:
      return GGML_TYPE_Q4_1;
    case 7:
      return GGML_TYPE_Q8_0;
    case 8:
      return GGML_TYPE_Q5_0;
    case 9:
      return GGML_TYPE_Q5_1;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string_view implausibleHyperparameter(const WhisperHyperparameters& h) {
  if (!within(h.vocabularySize, kMaxVocabulary)) return "vocabulary size";
  if (!within(h.audioContext, kMaxContext)) return "audio context";
  if (!within(h.audioState, kMaxState)) return "audio state";
  if (!within(h.audioHeads, h.audioState) || h.audioState % h.audioHeads != 0) {
    return "audio heads";
  }
  if (!within(h.audioLayers, kMaxLayers)) return "audio layers";
  if (!within(h.textContext, kMaxContext)) return "text context";
  // whisper.cpp only asserts this, and not in a release build.
  if (h.textState != h.audioState) return "text state";
  if (!within(h.textHeads, h.textState) || h.textState % h.textHeads != 0) return "text heads";
  if (!within(h.textLayers, kMaxLayers)) return "text layers";
  if (!within(h.melBins, kMaxMelBins)) return "mel bins";
  if (h.fileType < 0 || h.fileType / kQuantisationVersionFactor > kMaxQuantisationVersion ||
      !weightTypeOf(h.fileType)) {
    return "file type";
  }
  return {};
}

std::optional<ggml_type> ggmlTypeNumbered(std::int32_t number) {
  constexpr std::array known{GGML_TYPE_F32,  GGML_TYPE_F16,  GGML_TYPE_Q4_0, GGML_TYPE_Q4_1,
                             GGML_TYPE_Q5_0, GGML_TYPE_Q5_1, GGML_TYPE_Q8_0};
  for (const auto type : known) {
    if (static_cast<std::int32_t>(type) == number) return type;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ggmlTensorBytes(ggml_type type, const std::vector<std::int64_t>& ne) {
  if (ne.empty()) return std::nullopt;
  if (ne[0] <= 0 || ne[0] % ggml_blck_size(type) != 0) return std::nullopt;
  std::uint64_t bytes = ggml_row_size(type, ne[0]);
  for (std::size_t i = 1; i < ne.size(); ++i) {
    if (ne[i] <= 0 || __builtin_mul_overflow(bytes, static_cast<std::uint64_t>(ne[i]), &bytes)) {
      return std::nullopt;
    }
  }
  return bytes;
}

std::optional<WhisperTensorLayout> whisperTensorLayout(std::string_view name,
                                                       const WhisperHyperparameters& h) {
  const auto ne = extentsOf(name, h);
  if (!ne) return std::nullopt;
  const auto weightType = weightTypeOf(h.fileType);
  if (!weightType) return std::nullopt;
  // As whisper.cpp allocates them: vectors, the convolutions' biases and the positional
  // embeddings in f32, the convolutions' kernels in f16 unless all is f32, the matrices in the
  // file's weight type.
  if (ne->size() < 2 || name.ends_with(".bias") || name.ends_with("positional_embedding")) {
    return WhisperTensorLayout{*ne, GGML_TYPE_F32};
  }
  if (name.starts_with("encoder.conv")) {
    return WhisperTensorLayout{*ne, *weightType == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16};
  }
  return WhisperTensorLayout{*ne, *weightType};
}

std::int64_t whisperTensorCount(const WhisperHyperparameters& h) {
  // Seven of the encoder and four of the decoder; fifteen a layer, and nine more for the
  // decoder's attention to the audio.
  return 7 + 4 + 15 * std::int64_t{h.audioLayers} + 24 * std::int64_t{h.textLayers};
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/whisper/checkpoint_tensor_names.h"

#include <array>
#include <span>
#include <utility>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

using Renaming = std::pair<std::string_view, std::string_view>;

// The parts of a layer, without their final ".weight" or ".bias".
constexpr std::array<Renaming, 12> kLayerParts{{
    {"self_attn.k_proj", "attn.key"},
    {"self_attn.q_proj", "attn.query"},
    {"self_attn.v_proj", "attn.value"},
    {"self_attn.out_proj", "attn.out"},
    {"self_attn_layer_norm", "attn_ln"},
    {"encoder_attn.q_proj", "cross_attn.query"},
    {"encoder_attn.v_proj", "cross_attn.value"},
    {"encoder_attn.out_proj", "cross_attn.out"},
    {"encoder_attn_layer_norm", "cross_attn_ln"},
    {"fc1", "mlp.0"},
    {"fc2", "mlp.2"},
    {"final_layer_norm", "mlp_ln"},
}};

// Whole names outside the layers; the convolutions keep theirs.
constexpr std::array<Renaming, 7> kModelParts{{
    {"encoder.layer_norm.bias", "encoder.ln_post.bias"},
    {"encoder.layer_norm.weight", "encoder.ln_post.weight"},
    {"encoder.embed_positions.weight", "encoder.positional_embedding"},
    {"decoder.layer_norm.bias", "decoder.ln.bias"},
    {"decoder.layer_norm.weight", "decoder.ln.weight"},
    {"decoder.embed_positions.weight", "decoder.positional_embedding"},
    {"decoder.embed_tokens.weight", "decoder.token_embedding.weight"},
}};

[[noreturn]] void unknown(std::string_view name) {
  throw ModelFormatError("The model's tensor file holds a tensor \"" + std::string(name) +
                         "\" that is not part of a Whisper model.");
}

std::optional<std::string_view> renamed(std::string_view from,
                                        std::span<const Renaming> renamings) {
  for (const auto& [checkpoint, ggml] : renamings) {
    if (checkpoint == from) return ggml;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ggmlTensorName(std::string_view checkpointName) {
  if (checkpointName == "proj_out.weight") return std::nullopt;
  constexpr std::string_view kModel = "model.";
  if (!checkpointName.starts_with(kModel)) unknown(checkpointName);
  const auto name = checkpointName.substr(kModel.size());
  // "encoder.layers.N.part.weight"
  const auto stack = name.substr(0, name.find('.') + 1);
  if (stack != "encoder." && stack != "decoder.") unknown(checkpointName);
  const auto inStack = name.substr(stack.size());
  if (!inStack.starts_with("layers.")) {
    return std::string(renamed(name, kModelParts).value_or(name));
  }
  const auto layerEnd = inStack.find('.', 7);
  const auto suffixStart = inStack.rfind('.');
  if (layerEnd == std::string_view::npos || suffixStart <= layerEnd) unknown(checkpointName);
  const auto layer = inStack.substr(7, layerEnd - 7);
  const auto part = inStack.substr(layerEnd + 1, suffixStart - layerEnd - 1);
  const auto suffix = inStack.substr(suffixStart);
  // The audio's keys are the encoder's own; the decoder's attention to the audio has its own.
  const auto mapped =
      part == "encoder_attn.k_proj"
          ? std::optional<std::string_view>(stack == "encoder." ? "attn.key" : "cross_attn.key")
          : renamed(part, kLayerParts);
  if (!mapped) unknown(checkpointName);
  return std::string(stack) + "blocks." + std::string(layer) + "." + std::string(*mapped) +
         std::string(suffix);
}

}  // namespace platform::linux_backend

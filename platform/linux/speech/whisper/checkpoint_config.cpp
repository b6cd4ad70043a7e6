#include "platform/linux/speech/whisper/checkpoint_config.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw ModelFormatError("The model's config.json is damaged: " + what + ".");
}

std::int32_t field(const nlohmann::json& config, const char* name) {
  const auto value = config.find(name);
  if (value == config.end()) fail(std::string("it lacks \"") + name + "\"");
  if (!value->is_number_integer() || *value < 1 ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    fail(std::string("\"") + name + "\" is not a positive whole number");
  }
  return value->get<std::int32_t>();
}

}  // namespace

WhisperHyperparameters hyperparametersFromConfig(std::string_view configJson) {
  const auto config = nlohmann::json::parse(configJson, nullptr, false);
  if (config.is_discarded() || !config.is_object()) fail("it is not a JSON object");
  WhisperHyperparameters h;
  h.vocabularySize = field(config, "vocab_size");
  h.audioContext = field(config, "max_source_positions");
  h.audioState = field(config, "d_model");
  h.audioHeads = field(config, "encoder_attention_heads");
  h.audioLayers = field(config, "encoder_layers");
  // The decoder's positional embedding has this many rows; max_length, a setting of text
  // generation, is the same in every checkpoint that has both, and stands in for it.
  h.textContext = field(
      config, config.contains("max_target_positions") ? "max_target_positions" : "max_length");
  h.textState = h.audioState;
  h.textHeads = field(config, "decoder_attention_heads");
  h.textLayers = field(config, "decoder_layers");
  h.melBins = field(config, "num_mel_bins");
  h.fileType = 1;
  if (const auto implausible = implausibleHyperparameter(h); !implausible.empty()) {
    fail("its " + std::string(implausible) + " is not that of a Whisper model");
  }
  return h;
}

}  // namespace platform::linux_backend

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_backend {

// The name whisper.cpp gives a tensor of a Hugging Face checkpoint ("model.encoder.layers.0.
// fc1.weight" is "encoder.blocks.0.mlp.0.weight"), or nullopt for the output projection, which
// repeats the token embedding and is not stored. Throws ModelFormatError for a name outside
// the model or a part of a layer it does not know.
std::optional<std::string> ggmlTensorName(std::string_view checkpointName);

}  // namespace platform::linux_backend

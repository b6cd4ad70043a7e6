#pragma once

#include <string_view>

#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

// The hyperparameters that a checkpoint's config.json gives, for a file of mostly f16 weights.
// Throws ModelFormatError if one is missing, not a whole number, or implausible.
WhisperHyperparameters hyperparametersFromConfig(std::string_view configJson);

}  // namespace platform::linux_backend

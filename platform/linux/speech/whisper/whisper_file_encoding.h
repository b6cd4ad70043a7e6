#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

// The bytes of a whisper.cpp model file before its tensors: the magic, the hyperparameters,
// the mel filters and the vocabulary, each token its bytes.
std::string encodeModelPrefix(const WhisperHyperparameters& hyperparameters,
                              const MelFilters& filters, const std::vector<std::string>& tokens);

// The header that precedes a tensor's data: its extents (ggml's, innermost first), the
// length of its name and its type, then the name.
std::string encodeTensorHeader(std::string_view name, const std::vector<std::int64_t>& ne,
                               ggml_type type);

}  // namespace platform::linux_backend

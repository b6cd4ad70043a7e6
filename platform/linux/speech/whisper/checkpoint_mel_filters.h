#pragma once

#include <cstdint>
#include <string_view>

#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

// The mel filters of a checkpoint's preprocessor_config.json, a bin's weights a row. The hub's
// files hold them that way, [melBins][201]; the transposed orientation is turned. Throws
// ModelFormatError if they are missing, not numbers, or of neither orientation.
MelFilters melFiltersFromPreprocessorConfig(std::string_view preprocessorJson,
                                            std::int32_t melBins);

}  // namespace platform::linux_backend

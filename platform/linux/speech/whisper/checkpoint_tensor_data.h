#pragma once

#include <string>
#include <string_view>

#include "platform/linux/speech/whisper/safetensors.h"
#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

// Appends to `out` the elements of `elements`, stored as `from`, in whisper.cpp's `to`: f16 or
// f32. A value bound for f32 is rounded through f16 all the same, as whisper.cpp's own
// converters do, so that a model holds the same values whichever way it came. `elements` holds
// whole elements.
void appendConvertedElements(std::string_view elements, SafetensorsDtype from, ggml_type to,
                             std::string& out);

}  // namespace platform::linux_backend

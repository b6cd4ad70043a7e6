#pragma once

#include <filesystem>

namespace platform::linux_backend {

// Converts a Whisper checkpoint in the Hugging Face layout, the folder holding config.json,
// vocab.json, preprocessor_config.json and model.safetensors, to whisper.cpp's model file at
// `output`, its weights in f16. The tensors are read one piece at a time, so the checkpoint is
// never held whole in memory.
//
// Throws ModelFormatError if a file of the checkpoint is missing or malformed, and
// std::runtime_error if the output cannot be written; either way a partial output may be
// left, which the caller deletes.
void convertCheckpoint(const std::filesystem::path& folder, const std::filesystem::path& output);

}  // namespace platform::linux_backend

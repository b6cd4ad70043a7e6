#pragma once

#include <string>
#include <vector>

#include "platform/linux/speech/whisper/safetensors.h"
#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace platform::linux_backend {

// A tensor of the checkpoint and what it becomes in whisper.cpp's file.
struct TensorConversion {
  SafetensorsTensor source;
  std::string name;
  WhisperTensorLayout layout;
};

// What becomes of each tensor of a checkpoint, in the order of their data. Throws
// ModelFormatError unless the tensors are exactly those of a Whisper model of these
// hyperparameters, each in the shape whisper.cpp expects.
std::vector<TensorConversion> planTensorConversions(const std::vector<SafetensorsTensor>& tensors,
                                                    const WhisperHyperparameters& hyperparameters);

}  // namespace platform::linux_backend

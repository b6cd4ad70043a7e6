#include "platform/linux/speech/whisper/checkpoint_tensor_plan.h"

#include <set>

#include "platform/linux/speech/whisper/checkpoint_tensor_names.h"
#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

constexpr std::size_t kMaxDimensions = 4;

// Extents beyond the last are 1 for ggml.
std::vector<std::int64_t> padded(std::vector<std::int64_t> ne) {
  if (ne.size() < kMaxDimensions) ne.resize(kMaxDimensions, 1);
  return ne;
}

// The checkpoint's extents in ggml's order. The convolutions' biases are vectors there and a
// column for whisper.cpp, which adds them to every frame.
std::vector<std::int64_t> checkpointExtents(const SafetensorsTensor& tensor,
                                            const std::string& name) {
  std::vector<std::int64_t> ne(tensor.shape.rbegin(), tensor.shape.rend());
  if ((name == "encoder.conv1.bias" || name == "encoder.conv2.bias") && ne.size() == 1) {
    ne.insert(ne.begin(), 1);
  }
  return ne;
}

}  // namespace

std::vector<TensorConversion> planTensorConversions(const std::vector<SafetensorsTensor>& tensors,
                                                    const WhisperHyperparameters& h) {
  std::vector<TensorConversion> plan;
  std::set<std::string> names;
  for (const auto& tensor : tensors) {
    auto name = ggmlTensorName(tensor.name);
    if (!name) continue;
    auto layout = whisperTensorLayout(*name, h);
    if (!layout) {
      throw ModelFormatError("The model's tensor file holds a tensor \"" + tensor.name +
                             "\" that a Whisper model of its config.json does not have.");
    }
    if (padded(checkpointExtents(tensor, *name)) != padded(layout->ne)) {
      throw ModelFormatError("The model's tensor \"" + tensor.name +
                             "\" does not have the shape its config.json implies.");
    }
    if (!names.insert(*name).second) {
      throw ModelFormatError("The model's tensor file holds \"" + *name + "\" twice.");
    }
    plan.push_back({tensor, std::move(*name), std::move(*layout)});
  }
  if (static_cast<std::int64_t>(plan.size()) != whisperTensorCount(h)) {
    throw ModelFormatError("The model's tensor file holds " + std::to_string(plan.size()) +
                           " of the " + std::to_string(whisperTensorCount(h)) +
                           " tensors of a Whisper model of its config.json.");
  }
  return plan;
}

}  // namespace platform::linux_backend

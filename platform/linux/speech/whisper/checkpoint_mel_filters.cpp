#include "platform/linux/speech/whisper/checkpoint_mel_filters.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw ModelFormatError("The model's preprocessor_config.json is damaged: " + what + ".");
}

// A weight as the float it is stored as; the check first, since a double beyond a float's
// range has no conversion.
float weightOf(const nlohmann::json& weight) {
  if (!weight.is_number()) fail("a weight of its mel filters is not a number");
  const auto value = weight.get<double>();
  if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
    fail("a weight of its mel filters is out of range");
  }
  return static_cast<float>(value);
}

// Rows of equal length, so that the weights can be read by index.
void checkRows(const nlohmann::json& matrix, std::size_t columns) {
  for (const auto& row : matrix) {
    if (!row.is_array() || row.size() != columns) fail("its mel filters are not a matrix");
  }
}

}  // namespace

MelFilters melFiltersFromPreprocessorConfig(std::string_view preprocessorJson,
                                            std::int32_t melBins) {
  const auto config = nlohmann::json::parse(preprocessorJson, nullptr, false);
  if (config.is_discarded() || !config.is_object()) fail("it is not a JSON object");
  const auto filters = config.find("mel_filters");
  if (filters == config.end() || !filters->is_array() || filters->empty() ||
      !filters->front().is_array()) {
    fail("it lacks the mel filters");
  }
  const auto mels = static_cast<std::size_t>(melBins);
  const auto bins = static_cast<std::size_t>(kMelFftBins);
  // The hub's orientation wins where both would fit.
  const bool transposed = !(filters->size() == mels && filters->front().size() == bins) &&
                          filters->size() == bins && filters->front().size() == mels;
  if (!transposed && (filters->size() != mels || filters->front().size() != bins)) {
    fail("its mel filters are not " + std::to_string(melBins) + " rows of " +
         std::to_string(kMelFftBins) + " weights");
  }
  checkRows(*filters, transposed ? mels : bins);
  MelFilters result{melBins, kMelFftBins, std::vector<float>(mels * bins)};
  for (std::size_t row = 0; row < filters->size(); ++row) {
    const auto& weights = (*filters)[row];
    for (std::size_t column = 0; column < weights.size(); ++column) {
      const auto at = transposed ? column * bins + row : row * bins + column;
      result.weights[at] = weightOf(weights[column]);
    }
  }
  return result;
}

}  // namespace platform::linux_backend

#include "platform/linux/speech/pocketsphinx/decoder_language_model.h"

#include <logmath.h>
#include <ngram_model.h>
#include <pocketsphinx.h>
#include <ps_search.h>

#include <cmath>
#include <string>
#include <vector>

namespace platform::linux_backend {

namespace {

// What a word the model does not hold gets: rarer than any word it holds.
constexpr double kUnknownWordLog10 = -8.0;

}  // namespace

DecoderLanguageModel::DecoderLanguageModel(ps_decoder_s* decoder)
    : model_(ps_get_lm(decoder, ps_get_search(decoder))),
      log10OfBase_(std::log10(logmath_get_base(ps_get_logmath(decoder)))) {}

double DecoderLanguageModel::log10Probability(std::span<const std::string_view> history,
                                              std::string_view word) const {
  if (!model_) return kUnknownWordLog10;
  auto idOf = [this](std::string_view text) {
    return ngram_wid(model_, std::string(text).c_str());
  };
  const int32 wordId = idOf(word);
  if (wordId == NGRAM_INVALID_WID) return kUnknownWordLog10;
  // Most recent word first, as the library takes it; a word it does not hold cuts the history.
  std::vector<int32> ids;
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    const int32 id = idOf(*it);
    if (id == NGRAM_INVALID_WID) break;
    ids.push_back(id);
  }
  int32 used = 0;
  const int32 logProbability =
      ngram_ng_prob(model_, wordId, ids.data(), static_cast<int32>(ids.size()), &used);
  return logProbability * log10OfBase_;
}

}  // namespace platform::linux_backend

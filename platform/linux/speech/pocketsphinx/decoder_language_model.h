#pragma once

#include "platform/linux/speech/written/next_word_model.h"

struct ps_decoder_s;
struct ngram_model_s;

namespace platform::linux_backend {

// The language model a decoder searches with, shared rather than loaded a second time.
// Its figures are the model's own probabilities, without the decoder's language weight or
// insertion penalty. Used only on the decoder's thread.
class DecoderLanguageModel : public NextWordModel {
 public:
  explicit DecoderLanguageModel(ps_decoder_s* decoder);

  double log10Probability(std::span<const std::string_view> history,
                          std::string_view word) const override;

 private:
  ngram_model_s* model_ = nullptr;
  double log10OfBase_ = 0;
};

}  // namespace platform::linux_backend

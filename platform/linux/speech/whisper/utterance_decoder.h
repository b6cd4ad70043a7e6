#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform::linux_backend {

// How an utterance is decoded: quickly while it is still growing; once it ended, within the
// live budget when someone waits for its words, and with a beam search when a file's are.
enum class DecodePass { provisional, liveFinal, fileFinal };

// The model that writes the words of one utterance.
class UtteranceDecoder {
 public:
  virtual ~UtteranceDecoder() = default;
  // The text of one utterance of 16 kHz mono samples in [-1, 1], as the model writes it, or
  // empty when it holds no speech. Each utterance is decoded on its own: the text before it,
  // given as a prompt, made the model sure of words in noise that it had written into the
  // noise before it, and hid its own judgement that no one spoke. Throws PlatformError when
  // decoding fails. `giveUp`, when not empty, is asked now and then while decoding; once it
  // says yes the decode ends with no text.
  virtual std::optional<std::string> decode(std::span<const float> samples, DecodePass pass,
                                            const std::function<bool()>& giveUp) = 0;
};

// Loads the decoder of an installed model file for a language ("en"); throws PlatformError.
using UtteranceDecoderFactory = std::function<std::unique_ptr<UtteranceDecoder>(
    const std::filesystem::path& model, const std::string& language)>;

}  // namespace platform::linux_backend

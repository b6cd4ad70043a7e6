#pragma once

#include <optional>
#include <string>

#include "platform/linux/speech/whisper/model_catalog.h"
#include "platform/locale.h"

namespace platform::linux_backend {

// The model that transcribes a locale, and the language it is told to write: the locale's
// own, never one it detects, so that a dictation cannot switch languages halfway.
struct ModelChoice {
  Locale locale;         // the served locale equivalent to the one asked for, e.g. "fr-CA"
  std::string language;  // the model's code for it, e.g. "fr"
  const WhisperModelSpec* model = nullptr;
};

// The model size used: "base" unless LARKSPIRE_WHISPER_MODEL names another ("tiny").
std::string modelSizeFromEnvironment();

// The choice for a locale, or nothing for one whose language the models do not transcribe
// (or that is no language). English takes the English-only model of the size, every other
// language the multilingual one.
std::optional<ModelChoice> modelChoiceFor(const Locale& locale, const std::string& size);

}  // namespace platform::linux_backend

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace platform::linux_backend {

// An installed PocketSphinx model: acoustic model folder, pronunciation dictionary and
// language model for one locale.
struct SpeechModel {
  Locale locale;  // the model's own locale, e.g. "en-US"
  std::string acousticModel;
  std::string dictionary;
  std::string languageModel;

  // Whether every file of the model can be read now.
  bool isReadable() const;
};

// The models installed under a model folder (Debian's by default). For a language tag such
// as "en-us" the folder holds "en-us/", and in it the acoustic model "en-us/", the dictionary
// "cmudict-en-us.dict" and the language model "en-us.lm.bin".
class SpeechModelRegistry {
 public:
  explicit SpeechModelRegistry(std::string modelDirectory);

  const std::vector<SpeechModel>& installed() const { return models_; }

  // The installed model for a locale equivalent to the one asked for: same language and
  // region once canonicalised; a bare language takes that language's model.
  std::optional<SpeechModel> modelFor(const Locale& locale) const;

 private:
  std::vector<SpeechModel> models_;
};

// The model folder the build found (Debian's).
std::string defaultModelDirectory();

// The folder the helper takes its models from: `overrideDirectory` when it names one (a host
// that bundles its own models sets it), otherwise the folder the build found. Only that one
// folder is searched, so a host's folder without a usable model serves no locale.
std::string modelDirectory(const char* overrideDirectory);

// `modelDirectory` of the LARKSPIRE_SPEECH_MODELS environment variable.
std::string modelDirectoryFromEnvironment();

}  // namespace platform::linux_backend

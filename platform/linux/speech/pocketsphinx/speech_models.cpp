#include "platform/linux/speech/pocketsphinx/speech_models.h"

#include <unicode/locid.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace platform::linux_backend {

namespace {

struct LanguageAndRegion {
  std::string language;
  std::string region;
};

// Accepts both BCP 47 tags ("en-US", "en-US-u-ca-gregory") and POSIX-style identifiers
// ("en_US", "en_US_POSIX"), either with "@keyword=value" options after them. Only language
// and region matter here, and the BCP 47 parser refuses the "@" form, so it gets the tag
// without them.
std::optional<LanguageAndRegion> canonical(const std::string& identifier) {
  if (identifier.empty()) return std::nullopt;
  icu::Locale parsed;
  if (identifier.find('_') == std::string::npos) {
    UErrorCode status = U_ZERO_ERROR;
    parsed = icu::Locale::forLanguageTag(identifier.substr(0, identifier.find('@')), status);
    if (U_FAILURE(status)) return std::nullopt;
  } else {
    parsed = icu::Locale::createCanonical(identifier.c_str());
  }
  if (parsed.isBogus() || *parsed.getLanguage() == '\0') return std::nullopt;
  return LanguageAndRegion{parsed.getLanguage(), parsed.getCountry()};
}

bool readable(const std::filesystem::path& path) {
  return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

bool SpeechModel::isReadable() const {
  return readable(std::filesystem::path(acousticModel) / "mdef") && readable(dictionary) &&
         readable(languageModel);
}

SpeechModelRegistry::SpeechModelRegistry(std::string modelDirectory) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(modelDirectory, error)) {
    if (!entry.is_directory(error)) continue;
    const std::string tag = entry.path().filename().string();
    SpeechModel model{{tag},
                      (entry.path() / tag).string(),
                      (entry.path() / ("cmudict-" + tag + ".dict")).string(),
                      (entry.path() / (tag + ".lm.bin")).string()};
    const auto names = canonical(tag);
    if (!names || !fs::is_directory(model.acousticModel, error) ||
        !fs::exists(model.dictionary, error) || !fs::exists(model.languageModel, error)) {
      continue;
    }
    model.locale = {names->region.empty() ? names->language
                                          : names->language + "-" + names->region};
    models_.push_back(std::move(model));
  }
}

std::optional<SpeechModel> SpeechModelRegistry::modelFor(const Locale& locale) const {
  const auto wanted = canonical(locale.identifier);
  if (!wanted) return std::nullopt;
  for (const auto& model : models_) {
    const auto offered = canonical(model.locale.identifier);
    if (offered && offered->language == wanted->language &&
        (wanted->region.empty() || offered->region == wanted->region)) {
      return model;
    }
  }
  return std::nullopt;
}

std::string defaultModelDirectory() {
  return LARKSPIRE_POCKETSPHINX_MODEL_DIR;
}

std::string modelDirectory(const char* overrideDirectory) {
  // An empty value counts as unset, as shells make it easy to export one by accident.
  if (overrideDirectory && *overrideDirectory) return overrideDirectory;
  return defaultModelDirectory();
}

std::string modelDirectoryFromEnvironment() {
  return modelDirectory(std::getenv("LARKSPIRE_SPEECH_MODELS"));
}

}  // namespace platform::linux_backend

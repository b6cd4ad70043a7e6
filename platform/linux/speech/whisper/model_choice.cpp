#include "platform/linux/speech/whisper/model_choice.h"

#include <unicode/locid.h>
#include <whisper.h>

#include <cstdlib>

namespace platform::linux_backend {

namespace {

constexpr const char* kDefaultSize = "base";

// Codes of the same language: ICU's tags keep the old ones that the models do not know, and
// the models' table writes Javanese its own way and calls Bokmål, the Norwegian most write,
// Norwegian.
std::string currentLanguageCode(const std::string& language) {
  if (language == "iw") return "he";
  if (language == "in") return "id";
  if (language == "ji") return "yi";
  return language;
}

std::string modelLanguageCode(const std::string& language) {
  if (language == "jv") return "jw";
  if (language == "nb") return "no";
  return language;
}

// BCP 47 tags ("fr-CA") and POSIX identifiers ("fr_CA", "en_US.UTF-8", "en_US_POSIX").
icu::Locale parsed(const std::string& identifier) {
  std::string tag = identifier.substr(0, identifier.find_first_of(".@"));
  if (tag.find('_') != std::string::npos) return icu::Locale::createCanonical(tag.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status)) return icu::Locale::getRoot();
  return locale;
}

}  // namespace

std::string modelSizeFromEnvironment() {
  const char* size = std::getenv("LARKSPIRE_WHISPER_MODEL");
  if (size && *size && whisperModelNamed(size)) return size;
  return kDefaultSize;
}

std::optional<ModelChoice> modelChoiceFor(const Locale& locale, const std::string& size) {
  const icu::Locale canonical = parsed(locale.identifier);
  const std::string language = currentLanguageCode(canonical.getLanguage());
  // Only codes: the model's table also answers to names ("english").
  if (canonical.isBogus() || language.size() < 2 || language.size() > 3) return std::nullopt;
  const std::string code = modelLanguageCode(language);
  // Cantonese has a token only in the largest models' vocabulary.
  if (whisper_lang_id(code.c_str()) < 0 || code == "yue") return std::nullopt;
  const WhisperModelSpec* model = whisperModelNamed(code == "en" ? size + ".en" : size);
  if (!model) model = whisperModelNamed(size);
  if (!model || (code != "en" && !model->multilingual)) return std::nullopt;
  const std::string region = canonical.getCountry();
  return ModelChoice{{region.empty() ? language : language + "-" + region}, code, model};
}

}  // namespace platform::linux_backend

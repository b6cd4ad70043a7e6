#include "platform/linux/speech/pocketsphinx/locales.h"

#include <cstdlib>

namespace platform::linux_backend {

Locale LinuxLocaleService::currentLocale() const {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* set = std::getenv(name);
    if (set && *set) {
      value = set;
      break;
    }
  }
  // "en_US.UTF-8@euro" names the locale en_US; the codeset and modifier are not part of it.
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return {"en_US_POSIX"};
  return {value};
}

}  // namespace platform::linux_backend

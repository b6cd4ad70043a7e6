#pragma once

#include "platform/locale.h"

namespace platform::linux_backend {

// Locales from identifiers as given; the current one from LC_ALL, LC_MESSAGES, then LANG.
class LinuxLocaleService : public LocaleService {
 public:
  Locale localeWithIdentifier(const std::string& identifier) const override { return {identifier}; }
  Locale currentLocale() const override;
};

}  // namespace platform::linux_backend

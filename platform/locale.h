#pragma once

#include <string>

namespace platform {

// A locale value: the identifier exactly as it was given. Matching and canonicalisation
// belong to the services that interpret it.
struct Locale {
  std::string identifier;
  bool operator==(const Locale&) const = default;
};

class LocaleService {
 public:
  virtual ~LocaleService() = default;
  virtual Locale localeWithIdentifier(const std::string& identifier) const = 0;
  // The user's current locale.
  virtual Locale currentLocale() const = 0;
};

}  // namespace platform

/*
 * Answers version and locale queries from values a test sets.
 */
#pragma once

#include "platform/locale.h"
#include "platform/system.h"

namespace fakes {

// Unscripted, the system is older than anything the logic asks about.
class FakeSystemInfo : public platform::SystemInfo {
 public:
  platform::OperatingSystemVersion version{0, 0, 0};

  bool isOperatingSystemAtLeast(platform::OperatingSystemVersion wanted) const override {
    // The first part that differs decides: 2.0.0 is at least 1.9.9 because 2 > 1, whatever
    // follows. Equal versions reach the last line and pass.
    if (version.majorVersion != wanted.majorVersion)
      return version.majorVersion > wanted.majorVersion;
    if (version.minorVersion != wanted.minorVersion)
      return version.minorVersion > wanted.minorVersion;
    return version.patchVersion >= wanted.patchVersion;
  }
};

// Accepts any identifier as it is, so no lookup fails here.
class FakeLocaleService : public platform::LocaleService {
 public:
  platform::Locale current{"current-locale"};

  platform::Locale localeWithIdentifier(const std::string& identifier) const override {
    return {identifier};
  }
  platform::Locale currentLocale() const override { return current; }
};

}  // namespace fakes

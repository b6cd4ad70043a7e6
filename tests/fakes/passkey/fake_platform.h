#pragma once

#include <optional>
#include <string>
#include <vector>

#include "passkey/services.h"
#include "platform/passkey_entitlements.h"
#include "platform/passkey_os_version.h"
#include "platform/passkey_window.h"

namespace fakes::passkey {

namespace pp = platform::passkey;

// Answers the version test as a system of the given version.
class FakeOperatingSystem final : public pp::OperatingSystem {
 public:
  explicit FakeOperatingSystem(pp::OperatingSystemVersion version = {}) : running(version) {}
  bool isAtLeast(pp::OperatingSystemVersion v) const override {
    if (running.majorVersion != v.majorVersion) return running.majorVersion > v.majorVersion;
    if (running.minorVersion != v.minorVersion) return running.minorVersion > v.minorVersion;
    return running.patchVersion >= v.patchVersion;
  }
  pp::OperatingSystemVersion running;
};

// A process whose only entitlement is `key` with `value`; no entitlements by default.
class FakeEntitlements final : public pp::Entitlements {
 public:
  std::optional<std::vector<std::string>> stringListValue(std::string_view k) const override {
    return k == key ? value : std::nullopt;
  }
  std::string key;
  std::optional<std::vector<std::string>> value;
};

// Knows no window unless told one.
class FakeWindows final : public pp::Windows {
 public:
  std::optional<pp::PresentationAnchor> windowForHandle(std::uint64_t handle) const override {
    if (known && handle == *known) return pp::PresentationAnchor{.window = handle};
    return std::nullopt;
  }
  std::optional<std::uint64_t> known;
};

// Installs services for one test and restores the previous set afterwards.
class ScopedServices {
 public:
  explicit ScopedServices(const ::passkey::Services& services) : previous(::passkey::services()) {
    ::passkey::installServices(services);
  }
  ~ScopedServices() { ::passkey::installServices(previous); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  ::passkey::Services previous;
};

}  // namespace fakes::passkey

/*
 * Checks when passkeys count as available: the system must be new enough and the entitlement list
 * must hold the exact domain entry. The fixture installs a fake system and fake entitlements as
 * the current services, and the call under test, which takes no arguments, finds them there.
 */
#include "passkey/availability.h"

#include <gtest/gtest.h>

#include "tests/fakes/passkey/fake_platform.h"

namespace passkey {
namespace {

namespace fp = fakes::passkey;

constexpr const char* key = "com.apple.developer.associated-domains";
const std::string entry = std::string("webcredentials:") + LARKSPIRE_WEBCREDENTIALS_DOMAIN;

struct Availability : testing::Test {
  fp::FakeOperatingSystem system{{.majorVersion = 13}};
  fp::FakeEntitlements entitlements;
  // Holds the addresses of the two fakes above, so it must be declared after them and is destroyed
  // before them.
  fp::ScopedServices services{{.operatingSystem = &system, .entitlements = &entitlements}};

  bool availableWith(std::optional<std::vector<std::string>> value) {
    entitlements.key = key;
    entitlements.value = std::move(value);
    return available();
  }
};

TEST_F(Availability, NeedsTheExactEntryAmongAnyOthers) {
  EXPECT_TRUE(availableWith(std::vector<std::string>{"applinks:x.example", entry, "y"}));
  EXPECT_FALSE(availableWith(std::nullopt));
  // Near misses that a prefix, substring, trimmed or case-blind comparison, or a wildcard match,
  // would let through.
  for (const std::string& other : std::vector<std::string>{
           std::string("WebCredentials:") + LARKSPIRE_WEBCREDENTIALS_DOMAIN, entry + "/",
           entry + " ", " " + entry, entry + ".evil", "webcredentials:*", "webcredentials:", ""}) {
    EXPECT_FALSE(availableWith(std::vector<std::string>{other})) << other;
  }
}

TEST_F(Availability, ReadsTheEntitlementOnEveryCall) {
  EXPECT_TRUE(availableWith(std::vector<std::string>{entry}));
  // The answer changes within one fixture, so a result cached from the first call would fail here.
  EXPECT_FALSE(availableWith(std::vector<std::string>{}));
}

TEST_F(Availability, NeedsMacOS13) {
  // 12.9.9 shows that high minor and patch numbers don't make up for the major version.
  for (const auto& [version, expected] :
       {std::pair{fp::pp::OperatingSystemVersion{12, 9, 9}, false},
        std::pair{fp::pp::OperatingSystemVersion{13, 0, 0}, true},
        std::pair{fp::pp::OperatingSystemVersion{26, 1, 0}, true}}) {
    system.running = version;
    EXPECT_EQ(availableWith(std::vector<std::string>{entry}), expected) << version.majorVersion;
  }
}

}  // namespace
}  // namespace passkey

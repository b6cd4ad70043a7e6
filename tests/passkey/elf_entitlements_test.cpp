/*
 * Checks that a list of strings is read from the entitlements section of an ELF file, and that
 * every other input tried here gives no value instead of an error.
 */
#include "platform/linux/passkey/elf_entitlements.h"

#include <gtest/gtest.h>

namespace platform::linux_passkey {
namespace {

constexpr const char* key = "com.apple.developer.associated-domains";
const std::string entry = std::string("webcredentials:") + LARKSPIRE_WEBCREDENTIALS_DOMAIN;

std::optional<std::vector<std::string>> valueIn(const char* fixture) {
  // The fixtures are looked up by name in a directory set by the build.
  return ElfEntitlements(std::string(LARKSPIRE_PASSKEY_FIXTURES) + "/" + fixture)
      .stringListValue(key);
}

TEST(ElfEntitlements, ReadsAListOfStringsFromTheSection) {
  const auto value = valueIn("among-others");
  ASSERT_TRUE(value);
  // The whole list comes back in its stored order, not just the matching entry.
  EXPECT_EQ(*value, (std::vector<std::string>{
                        std::string("applinks:") + LARKSPIRE_WEBCREDENTIALS_DOMAIN, entry}));
}

TEST(ElfEntitlements, AnswersNothingForAnyOtherShapeOrNoSection) {
  for (const char* fixture :
       {"single-string", "non-string-element", "not-json", "other-key", "missing-file"}) {
    EXPECT_FALSE(valueIn(fixture)) << fixture;
  }
  // The running test is an ELF program without the section, while its source text is no ELF file
  // at all.
  EXPECT_FALSE(ElfEntitlements("/proc/self/exe").stringListValue(key));
  EXPECT_FALSE(ElfEntitlements(__FILE__).stringListValue(key));
}

}  // namespace
}  // namespace platform::linux_passkey

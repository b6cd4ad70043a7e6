/*
 * Pins down how option values and switches are found in the argument list: by exact,
 * case-sensitive comparison, with no splitting at an equals sign.
 */
#include "dictation/arguments.h"

#include <gtest/gtest.h>

namespace {

using dictation::argument;
using Args = std::vector<std::string>;

struct ArgumentCase {
  Args arguments;
  const char* name;
  // nullopt means the option is absent or stands last with nothing after it; an empty string is a
  // value in its own right.
  std::optional<std::string> expected;
};

TEST(ArgumentTest, FindsTheValueAfterTheFirstExactMatch) {
  const std::vector<ArgumentCase> cases{
      {{"helper"}, "--locale", std::nullopt},
      {{"helper", "--locale", "de-DE"}, "--locale", "de-DE"},
      {{"helper", "--locale", "de-DE", "--locale", "fr-FR"}, "--locale", "de-DE"},
      {{"helper", "--locale"}, "--locale", std::nullopt},
      {{"helper", "--locale", "--check"}, "--locale", "--check"},
      {{"helper", "--locale", ""}, "--locale", ""},
      {{"helper", "--Locale", "de-DE"}, "--locale", std::nullopt},
      {{"helper", "--locale=de-DE"}, "--locale", std::nullopt},
      {{"--locale", "helper-path-is-scanned"}, "--locale", "helper-path-is-scanned"},
      {{"helper", "x", "--file", "a b.wav", "--file"}, "--file", "a b.wav"},
  };
  // The value is whatever follows the first match, even if it looks like another option: "--locale
  // --check" yields "--check".
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(argument(c.arguments, c.name), c.expected);
  }
}

// A switch counts even where it is also another option's value, as in "--engine --check".
TEST(ArgumentTest, CheckCountsWhereverItStands) {
  EXPECT_TRUE(dictation::hasSwitch({"helper", "--check"}, "--check"));
  EXPECT_TRUE(dictation::hasSwitch({"helper", "--engine", "--check"}, "--check"));
  EXPECT_FALSE(dictation::hasSwitch({"helper", "--CHECK", "--check=1"}, "--check"));
}

}  // namespace

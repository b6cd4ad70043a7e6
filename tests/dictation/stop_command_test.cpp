#include "dictation/stop_command.h"

#include <gtest/gtest.h>

namespace {

TEST(StopCommandTest, StopAloneOrWithTabsAndSpaceSeparatorsAroundIt) {
  for (const char* line : {"stop", " stop", "stop ", "\tstop\t", " \t stop \t ", "\u00a0stop\u3000",
                           "\u2003stop\u202f"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(dictation::isStopCommand(line));
  }
}

TEST(StopCommandTest, AnythingElseIsIgnored) {
  // Line breaks and vertical tabs are not in the trimmed set; only tab and space separators are.
  for (const char* line : {"", " ", "STOP", "Stop", "stop now", "s top", "stopp", "stop.", "\nstop",
                           "stop\r", "\vstop", "\xffstop", "stop\xc2"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(line)));
    EXPECT_FALSE(dictation::isStopCommand(line));
  }
}

}  // namespace

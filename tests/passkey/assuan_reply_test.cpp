// Reading a pinentry's answer one line at a time.
#include "platform/linux/passkey/assuan_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::linux_passkey {
namespace {

// Each case feeds its lines in order into one reply. The data gathers across D lines and counts
// only once OK arrives: "D 1234" followed by ERR must leave nothing behind, and the same holds for
// a broken line.
TEST(TakeAssuanLine, EndsOnOkOrErrAndKeepsOnlyTheDataOfOk) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    // The step returned for the last line; the steps of earlier lines aren't compared.
    AssuanStep last;
    bool ok;
    unsigned long errorCode;
    // In the PIN case "12%2534%0a" turns into "12%34" and a line feed: %25 is undone once, and the
    // 34 after it isn't read as part of another escape.
    std::string data;
  } cases[] = {
      {"PIN",
       {"S PROGRESS 1", "# comment", "D 12%2534%0a", "D 5", "OK"},
       AssuanStep::finished,
       true,
       0,
       "12%34\n5"},
      {"OK with text", {"D x", "OK closing"}, AssuanStep::finished, true, 0, "x"},
      {"cancelled",
       {"D 1234", "ERR 83886179 Operation cancelled"},
       AssuanStep::finished,
       false,
       83886179,
       ""},
      {"ERR without a number", {"ERR"}, AssuanStep::finished, false, 0, ""},
      {"inquiry", {"INQUIRE QUALITY 1234"}, AssuanStep::refuseInquiry, false, 0, ""},
      {"empty data line", {"D"}, AssuanStep::readMore, false, 0, ""},
      // Words only count whole: "OKAY" and "DATA" are no OK and no D line.
      {"OKAY", {"D 1", "OKAY"}, AssuanStep::broken, false, 0, ""},
      {"DATA", {"DATA 1"}, AssuanStep::broken, false, 0, ""},
      {"empty line", {"D 1", ""}, AssuanStep::broken, false, 0, ""},
  };
  for (const auto& c : cases) {
    AssuanReply reply;
    AssuanStep step = AssuanStep::readMore;
    for (const auto& line : c.lines) step = takeAssuanLine(line, reply);
    EXPECT_EQ(step, c.last) << c.name;
    EXPECT_EQ(reply.ok, c.ok) << c.name;
    EXPECT_EQ(reply.errorCode, c.errorCode) << c.name;
    EXPECT_EQ(reply.data, c.data) << c.name;
  }
}

TEST(AssuanEscaping, UnescapingUndoesEscapingAndLeavesMalformedEscapes) {
  // The length is given because the text holds a zero byte, where a plain C string would end after
  // eight characters.
  const std::string text("50% of\r\n\0x", 10);
  EXPECT_EQ(assuanEscape(text), "50%25 of%0D%0A%00x");
  EXPECT_EQ(assuanUnescape(assuanEscape(text)), text);
  EXPECT_EQ(assuanUnescape("%4"), "%4");
  // Reading goes on after a malformed escape, so the valid %41 behind it still becomes "A".
  EXPECT_EQ(assuanUnescape("%zz%41"), "%zzA");
}

}  // namespace
}  // namespace platform::linux_passkey

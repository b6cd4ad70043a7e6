/*
 * Checks how a splitter turns a stream of bytes into lines, whatever the size of the pieces the
 * bytes come in. The helper drives it as a reader would: take is called on a piece until it gives
 * no line, and finish is called once at the end for a line without a terminator. The tests cover
 * line endings, the bytes left in the caller's view, and long lines, whose kept form must be
 * bounded yet still answer the stop question as the whole line does.
 */
#include "platform/linux/process/input_line_splitter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dictation/stop_command.h"

namespace {

using platform::linux_backend::InputLineSplitter;

// Every line the splitter hands out for `input`, fed in pieces of `piece` bytes.
std::vector<std::string> splitAll(const std::string& input, std::size_t piece,
                                  std::size_t keptBytes = InputLineSplitter::kKeptBytes) {
  InputLineSplitter splitter(keptBytes);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    // The view is shortened by take as it reads, so the inner loop goes on with the rest of the
    // same piece. At the end of the input substr gives whatever is left.
    std::string_view bytes = std::string_view(input).substr(at, piece);
    while (auto line = splitter.take(bytes)) lines.push_back(*line);
  }
  // Gives the "b" of "a\n\nb". After "a\nb\n" it must give nothing, or a third, empty line would
  // appear.
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

TEST(InputLineSplitterTest, LinesEndAtLineFeedCarriageReturnOrBoth) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // The order of the two bytes matters: "\r\n" is one line end and gives one empty line, while
  // "\n\r" is two ends and gives two.
  for (const Case& c : std::vector<Case>{
           {"", {}},
           {"stop", {"stop"}},
           {"a\nb\n", {"a", "b"}},
           {"a\rb\r", {"a", "b"}},
           {"a\r\nb\r\n", {"a", "b"}},
           {"a\n\nb", {"a", "", "b"}},
           {"a\r\rb", {"a", "", "b"}},
           {"a\n\r\n", {"a", ""}},
           {"\r\n", {""}},
           {"\n\r", {"", ""}},
       }) {
    // Pieces of one byte put the two halves of "\r\n" in different take calls, so the splitter has
    // to remember the carriage return. A piece of size() + 1 holds the whole input.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, c.input.size() + 1}) {
      SCOPED_TRACE(testing::PrintToString(c.input) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(splitAll(c.input, piece), c.lines);
    }
  }
}

TEST(InputLineSplitterTest, BytesAfterALineStayUnread) {
  InputLineSplitter splitter;
  std::string_view bytes = "stop\r\nmore\n";
  EXPECT_EQ(splitter.take(bytes), "stop");
  // The line is given out at the carriage return, before the line feed is looked at. The next take
  // must drop that line feed rather than report an empty line.
  EXPECT_EQ(bytes, "\nmore\n");
  EXPECT_EQ(splitter.take(bytes), "more");
  EXPECT_TRUE(bytes.empty());
}

// The kept form of a line must answer the stop question as the whole line does, whatever
// its length and however its bytes arrive, while its size stays bounded.
TEST(InputLineSplitterTest, KeptLinesAreTheStopCommandExactlyWhenTheWholeLineIs) {
  const std::string spaces(100'000, ' ');
  std::string ideographic;
  for (int i = 0; i < 30'000; ++i) ideographic += "\u3000";
  struct Case {
    std::string line;
    bool stop;
  };
  // An ideographic space is the three bytes e3 80 80, so a lone e3 80 is not white space and the
  // line is no stop command.
  for (const Case& c : std::vector<Case>{
           {"stop", true},
           {" \t stop\u00a0\u2003 ", true},
           {spaces + "stop" + spaces, true},
           {ideographic + "\t" + ideographic + "stop" + ideographic, true},
           {"stop" + spaces + "x", false},
           {"x" + spaces + "stop", false},
           {"s" + spaces + "top", false},
           {std::string(1'000'000, 'a'), false},
           {"stop" + std::string(1'000, 'p'), false},
           {spaces + "stop\xe3\x80", false},
           {"\xe3\x80stop", false},
           {"\xe3\x80\x80stop\xc2\xa0", true},
           {"\xff" + spaces + "stop", false},
           {"Stop", false},
           {"", false},
       }) {
    // Checks the expected answer against the whole line first, so a failure further down points at
    // the kept form and not at the table.
    ASSERT_EQ(dictation::isStopCommand(c.line), c.stop) << "the case itself is wrong";
    // Pieces of three bytes line up with the ideographic spaces until the tab shifts them by one.
    // After it, characters straddle two pieces.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(testing::PrintToString(c.line.substr(0, 40)) + "... of " +
                   std::to_string(c.line.size()) + " bytes in pieces of " + std::to_string(piece));
      const auto lines = splitAll(c.line + "\n", piece);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(dictation::isStopCommand(lines.front()), c.stop);
      // The bound holds even for the line of 100,000 spaces, "stop" and 100,000 spaces, which is
      // 200,004 bytes long.
      EXPECT_LE(lines.front().size(), InputLineSplitter::kKeptBytes);
    }
  }
}

TEST(InputLineSplitterTest, ShortLinesArriveWhole) {
  const std::string line = "please stop \xc3\xa9 now";
  EXPECT_EQ(splitAll(line + "\n", 1), std::vector<std::string>{line});
}

}  // namespace

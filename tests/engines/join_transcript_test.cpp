/*
 * Checks how two pieces of transcript text are joined, with one table row for each kind of seam.
 * Across the rows, one space is added where both parts have text and neither has whitespace at the
 * seam. Whitespace already there is kept as it is, and an empty part leaves the other untouched.
 */
#include "dictation/engines/join_transcript.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engines/engine_test_support.h"

namespace {

struct Join {
  const char* name;
  std::string first;
  std::string second;
  std::string joined;
};

class JoinTranscriptTest : public ::testing::TestWithParam<Join> {};

// The comparison is on exact bytes, so a lost, doubled or replaced whitespace character fails the
// row.
TEST_P(JoinTranscriptTest, Joins) {
  EXPECT_EQ(dictation::joinTranscript(GetParam().first, GetParam().second), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinTranscriptTest,
    ::testing::Values(
        Join{"BothEmpty", "", "", ""},
        Join{"FirstEmptyKeepsLeadingSpace", "", "  hello", "  hello"},
        Join{"SecondEmptyKeepsTrailingSpace", "hello\t", "", "hello\t"},
        Join{"Words", "hello", "world", "hello world"},
        Join{"FirstEndsInSpace", "hello ", "world", "hello world"},
        Join{"FirstEndsInTab", "hello\t", "world", "hello\tworld"},
        Join{"FirstEndsInLineFeed", "hello\n", "world", "hello\nworld"},
        Join{"FirstEndsInCrLf", "hello\r\n", "world", "hello\r\nworld"},
        Join{"SecondBeginsWithSpace", "hello", " world", "hello world"},
        Join{"SecondBeginsWithLineFeed", "hello", "\nworld", "hello\nworld"},
        Join{"BothSpacesKept", "hello ", " world", "hello  world"},
        Join{"CommaStillGetsASpace", "hello", ", world", "hello , world"},
        Join{"FullStopStillGetsASpace", "hello", ".", "hello ."},
        Join{"NoBreakSpaceIsWhitespace", "hello\u00a0", "world", "hello\u00a0world"},
        Join{"IdeographicSpaceIsWhitespace", "\u3053\u3093\u306b\u3061\u306f\u3000", "\u4e16\u754c",
             "\u3053\u3093\u306b\u3061\u306f\u3000\u4e16\u754c"},
        // A space carrying a combining mark is one character whose first code point is a
        // space: the seam already has whitespace.
        Join{"SpaceWithCombiningMarkAtTheEnd", "hello \u0301", "world", "hello \u0301world"},
        // A combining mark alone at the start of the second part is no whitespace.
        Join{"CombiningMarkAtTheStart", "hello", "\u0301world", "hello \u0301world"},
        Join{"LetterWithCombiningMarkAtTheEnd", "cafe\u0301", "noir", "cafe\u0301 noir"},
        Join{"EmojiAtTheSeam", "great \U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469",
             "great \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469"},
        // Zero-width space is not White_Space.
        Join{"ZeroWidthSpaceIsNoWhitespace", "hello\u200B", "world", "hello\u200B world"}),
    engine_tests::RowName());

}  // namespace

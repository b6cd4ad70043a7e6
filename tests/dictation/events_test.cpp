/*
 * Checks the JSON lines the helper writes for transcripts and failures. The event functions write
 * to the fake platform's process output, which the tests read back as lines, either parsed or
 * compared byte for byte. A failure also ends the process, which the fake turns into an exception.
 */
#include "dictation/events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_platform.h"

namespace {

using nlohmann::json;

TEST(EventsTest, AnyTranscriptStaysOneLineOfJson) {
  fakes::FakePlatform platform;
  // Quotes, backslashes, line breaks and control characters have to be escaped; a raw line break
  // would split one event into two lines.
  const std::vector<std::string> texts{"",
                                       "plain",
                                       "say \"hi\"",
                                       "back\\slash",
                                       "two\nlines\r\n",
                                       "tab\there",
                                       "\x01\x1f control",
                                       "naïve café → 日本語 🎤",
                                       "line\u2028separator"};
  // All texts are written before any is read, so the order of the lines is checked too.
  for (const auto& text : texts) dictation::onText(text);

  const auto lines = platform.process.outputLines();
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const json event = json::parse(lines[i]);
    // Compares parsed values, which leaves the choice of escapes free.
    EXPECT_EQ(event, (json{{"type", "result"}, {"text", texts[i]}}));
  }
  EXPECT_EQ(platform.process.output().back(), '\n');
}

TEST(EventsTest, IllFormedUtf8IsReplacedRatherThanLosingTheLine) {
  fakes::FakePlatform platform;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each byte becomes one U+FFFD and the text around
  // them survives.
  dictation::onText("ok \xff\xfe end");
  const auto lines = platform.process.outputLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["text"], "ok \ufffd\ufffd end");
}

TEST(EventsTest, RepeatedTextGivesRepeatedLines) {
  fakes::FakePlatform platform;
  dictation::onText("same");
  dictation::onText("same");
  EXPECT_EQ(platform.process.outputLines(),
            (std::vector<std::string>(2, R"({"text":"same","type":"result"})")));
}

TEST(EventsTest, FailureWritesTheErrorAndEndsWithStatusOne) {
  fakes::FakePlatform platform;
  try {
    dictation::onFailure("Dictation stopped.");
    // Reached only if onFailure returns, which callers must be able to rule out.
    FAIL() << "onFailure returned";
  } catch (const fakes::ProcessEnded& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(platform.process.outputLines(),
            std::vector<std::string>{
                R"({"code":"failed","message":"Dictation stopped.","type":"error"})"});
}

TEST(EventsTest, ErrorCodesRoundTripExactly) {
  for (auto code :
       {dictation::DictationErrorCode::denied, dictation::DictationErrorCode::unsupported,
        dictation::DictationErrorCode::failed}) {
    // Turning a code into its raw value and back must give the same code.
    EXPECT_EQ(dictation::dictationErrorCode(dictation::rawValue(code)), code);
  }
  EXPECT_EQ(dictation::rawValue(dictation::DictationErrorCode::unsupported), "unsupported");
  EXPECT_EQ(dictation::dictationErrorCode("Denied"), std::nullopt);
}

}  // namespace

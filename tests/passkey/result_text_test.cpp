/*
 * Pins the exact JSON text that failure() and json() produce, so that any change in spacing,
 * escaping or wording shows up. failure() takes a code and message, or a row of the failures
 * table, and wraps them in an "error" member.
 */
#include "passkey/result_text.h"

#include <gtest/gtest.h>

namespace passkey {
namespace {

TEST(Failure, HasOneErrorMemberWithExactlyCodeAndMessage) {
  const auto text = failure("busy", "A passkey prompt is already open.");
  EXPECT_EQ(text, R"({"error":{"code":"busy","message":"A passkey prompt is already open."}})");
  const auto parsed = nlohmann::json::parse(text);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed["error"].size(), 2u);
}

TEST(Json, IsCompactAndEscapesWhatItMust) {
  // The raw string holds backslashes as written, so the quote and newline are expected as
  // two-character escapes. The empty object is spelled out because empty braces would make a null.
  EXPECT_EQ(json({{"a", {{"b", "x \"y\"\n"}}}, {"c", nlohmann::json::object()}}),
            R"({"a":{"b":"x \"y\"\n"},"c":{}})");
}

TEST(Json, ReplacesIllFormedUtf8WithReplacementCharacter) {
  // The literals are split because a hex escape swallows every hex digit after it, and "b" is one.
  // 0xff can't occur in UTF-8 and 0xc3 lacks its second byte; each becomes EF BF BD.
  EXPECT_EQ(json({{"m", std::string("a\xff"
                                    "b\xc3")}}),
            "{\"m\":\"a\xef\xbf\xbd"
            "b\xef\xbf\xbd\"}");
}

TEST(FailureTable, CodesAndMessagesAreTheModulesOwn) {
  const std::pair<Failure, std::string_view> rows[] = {
      {failures::unsupported,
       R"({"code":"unsupported","message":"Passkeys aren't available in this build of the app."})"},
      {failures::busy, R"({"code":"busy","message":"A passkey prompt is already open."})"},
      {failures::noWindow,
       R"({"code":"failed","message":"No window to show the passkey prompt in."})"},
      {failures::invalidOptions,
       R"({"code":"failed","message":"The passkey options aren't valid JSON."})"},
      {failures::noChallenge,
       R"({"code":"failed","message":"The passkey options have no challenge."})"},
      {failures::unexpectedCredential,
       R"({"code":"failed","message":"Unexpected credential type."})"},
      {failures::cancelled, R"({"code":"cancelled","message":"Cancelled. Nothing was changed."})"},
      {failures::noCredential,
       R"({"code":"no_credential","message":"No passkey for Larkspire on this Mac."})"},
      {failures::domainNotApproved,
       R"({"code":"unsupported","message":"This Mac hasn't approved Larkspire for passkeys yet."})"},
  };
  for (const auto& [row, expected] : rows) {
    EXPECT_EQ(failure(row), R"({"error":)" + std::string(expected) + "}");
  }
}

}  // namespace
}  // namespace passkey

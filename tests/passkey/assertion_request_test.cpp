/*
 * Feeds request options written as JSON text through the conversion and checks the request that
 * comes out. A challenge that can't be decoded gives no request at all, while an odd relying
 * party, allow list or user verification falls back to a default and the request still exists.
 * Most cases use one helper that parses a literal; the tables that splice a value into the options
 * call the conversion themselves.
 */
#include "passkey/assertion_request.h"

#include <gtest/gtest.h>

namespace passkey {
namespace {

namespace pp = platform::passkey;
using nlohmann::json;

std::optional<pp::AssertionRequest> request(const char* options) {
  return assertionRequest(json::parse(options));
}

TEST(AssertionRequest, NeedsADecodableStringChallenge) {
  // Five characters such as "abcde" leave one over after a group of four, and its six bits can't
  // fill a byte. The \n inside the raw string is a JSON escape, so the decoder meets a real line
  // break.
  for (const char* options : {R"({})", R"({"challenge":"abcde"})", R"({"challenge":"AA AA"})",
                              R"({"challenge":"AA\nAA"})", R"({"challenge":42})",
                              R"({"challenge":null})", R"({"challenge":["AAAA"]})"}) {
    EXPECT_FALSE(request(options)) << options;
  }
}

TEST(AssertionRequest, DecodesTheChallengeInEitherAlphabet) {
  // An empty challenge is present and decodes to zero bytes, which is why later cases can use it
  // as the shortest valid options.
  EXPECT_EQ(request(R"({"challenge":""})")->challenge, pp::Bytes{});
  EXPECT_EQ(request(R"({"challenge":"-_8"})")->challenge, (pp::Bytes{0xfb, 0xff}));
  EXPECT_EQ(request(R"({"challenge":"+/8="})")->challenge, (pp::Bytes{0xfb, 0xff}));
}

TEST(AssertionRequest, TakesRelyingPartyAsGivenOrTheWebCredentialsDomain) {
  EXPECT_EQ(request(R"({"challenge":"","rpId":" Example.COM "})")->relyingPartyIdentifier,
            " Example.COM ");
  // A relying party of the wrong JSON type counts as absent instead of failing the request.
  for (const char* options : {R"({"challenge":""})", R"({"challenge":"","rpId":7})"}) {
    EXPECT_EQ(request(options)->relyingPartyIdentifier, LARKSPIRE_WEBCREDENTIALS_DOMAIN);
  }
}

TEST(AssertionRequest, AllowsOnlyAnArrayOfObjectsAndSkipsUnusableIds) {
  struct Case {
    const char* allowCredentials;
    std::optional<std::vector<pp::Bytes>> expected;
  };
  // No list and an empty list are different answers. Objects with unusable ids are skipped one by
  // one, so a list of nothing else ends up empty, but a single element that isn't an object drops
  // the whole list, even with the good id "AQ" beside it.
  const Case cases[] = {
      {"[]", std::vector<pp::Bytes>{}},
      {R"([{"id":"!!"}])", std::vector<pp::Bytes>{}},
      {R"(["abc"])", std::nullopt},
      {R"([{"id":"AQ"},"abc"])", std::nullopt},
      {R"({"id":"AQ"})", std::nullopt},
      {R"("AQ")", std::nullopt},
      {R"([{"id":"AQ","type":"public-key"},{},{"id":5},{"id":"abcde"},{"id":"Ag=="}])",
       std::vector<pp::Bytes>{{0x01}, {0x02}}},
  };
  for (const auto& c : cases) {
    const auto options =
        R"({"challenge":"","allowCredentials":)" + std::string(c.allowCredentials) + "}";
    EXPECT_EQ(assertionRequest(json::parse(options))->allowedCredentials, c.expected)
        << c.allowCredentials;
  }
  EXPECT_EQ(request(R"({"challenge":""})")->allowedCredentials, std::nullopt);
}

TEST(AssertionRequest, ChoosesUserVerificationByExactText) {
  using enum pp::UserVerificationPreference;
  // The values are raw JSON, so the strings carry their own quotes while true and null stay bare.
  const std::pair<const char*, pp::UserVerificationPreference> cases[] = {
      {R"("required")", required},
      {R"("discouraged")", discouraged},
      {R"("preferred")", preferred},
      {R"("Required")", preferred},
      {R"("DISCOURAGED")", preferred},
      {"true", preferred},
      {"null", preferred},
  };
  for (const auto& [value, expected] : cases) {
    const auto options = R"({"challenge":"","userVerification":)" + std::string(value) + "}";
    EXPECT_EQ(assertionRequest(json::parse(options))->userVerificationPreference, expected)
        << value;
  }
  EXPECT_EQ(request(R"({"challenge":""})")->userVerificationPreference, preferred);
}

TEST(AssertionRequest, IgnoresKeysItDoesNotRead) {
  EXPECT_EQ(request(R"({"challenge":"AQ","rpId":"a.example","timeout":"x","extensions":[1]})"),
            request(R"({"challenge":"AQ","rpId":"a.example"})"));
}

}  // namespace
}  // namespace passkey

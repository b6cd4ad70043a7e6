// Which relying parties the host's web-credentials domains approve, with the Public Suffix
// List as the system's libpsl has it.
#include "platform/linux/passkey/relying_party_approval.h"

#include <gtest/gtest.h>

#include "platform/linux/passkey/host_name.h"

namespace platform::linux_passkey {
namespace {

using namespace std::string_literals;

// Each row pairs an input with its exact result. Upper-case ASCII is folded and "bücher.example"
// becomes its xn-- form, while other spellings that IDNA would merely map to a name are refused,
// so two different-looking requests can't quietly end up as one host.
TEST(CanonicalHostName, IsTheLowerCaseIdnaFormOfPlainHostNamesOnly) {
  const struct {
    // A std::string, not a C string, so the row with the s suffix keeps its NUL and the bytes
    // after it: 28 bytes in all, where a C string would end after the 17 of "larkspire.example"
    // and pass.
    std::string text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"larkspire.example", "larkspire.example"},
      {"Login.LARKSPIRE.example", "login.larkspire.example"},
      {"bücher.example", "xn--bcher-kva.example"},
      // Only ASCII letters may differ in case from the canonical form.
      {"BÜCHER.example", std::nullopt},
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"a-b.example", "a-b.example"},
      {"", std::nullopt},
      {"larkspire.example\0.evil.test"s, std::nullopt},
      {"larkspire.example\n", std::nullopt},
      {"larkspire.example\x7f", std::nullopt},
      {"https://larkspire.example", std::nullopt},
      {"larkspire.example:443", std::nullopt},
      {"larkspire.example/login", std::nullopt},
      {"larkspire.example?x", std::nullopt},
      {"user@larkspire.example", std::nullopt},
      {"larkspire example", std::nullopt},
      {"larkspire.example.", std::nullopt},
      {".larkspire.example", std::nullopt},
      {"larkspire..example", std::nullopt},
      {"-larkspire.example", std::nullopt},
      {"larkspire_x.example", std::nullopt},
      // Forms that IDNA maps onto another name are not that name: fullwidth letters and
      // dots, invisible characters, unnormalised letters.
      {"larkspire\u00ad.example", std::nullopt},
      {"larkspire\uff0eexample", std::nullopt},
      {"\uff4carkspire.example", std::nullopt},
      {"lark\u200bspire.example", std::nullopt},
      {"larkspire\ufe0f.example", std::nullopt},
      {"bu\u0308cher.example", std::nullopt},
      {"larkspire\uff0fexample", std::nullopt},
      {"*.larkspire.example", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"larkspire%2eexample", std::nullopt},
      {std::string(64, 'a') + ".example", std::nullopt},
      {std::string(63, 'a') + ".example", std::string(63, 'a') + ".example"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalHostName(c.text), c.canonical) << c.text;

  // 253 bytes is the most a name may have.
  std::string longest;
  // 24 labels of ten bytes with their dots make 240; nine letters and ".com" add 13, which gives
  // 253.
  for (int label = 0; label < 24; ++label) longest += "abcdefghi.";
  longest += std::string(9, 'x') + ".com";
  // An assertion, because the two checks below say nothing about the limit unless the name is
  // exactly that long.
  ASSERT_EQ(longest.size(), maximumHostNameLength);
  EXPECT_EQ(canonicalHostName(longest), longest);
  // The extra letter makes the first label ten letters long, far below the 63 a label may have, so
  // only the total of 254 bytes can be the reason for the refusal.
  EXPECT_EQ(canonicalHostName("a" + longest), std::nullopt);
}

// Approval runs upwards only: a request must equal an entitled domain or be a parent of it that
// isn't a public suffix. "larkspire.example" passes through "login.larkspire.example", but
// "sso.login.larkspire.example" doesn't.
TEST(ApproveRelyingParty, OnlyTheHostsDomainsAndTheirRegistrableParents) {
  // Entries with another service prefix, a URL or no domain must approve nothing, and must not
  // stop the good entries from counting. The mixed-case one shows that entitled domains are made
  // canonical too, not just requests.
  const std::vector<std::string> entitlement = {
      "applinks:applinks-only.example",
      "webcredentials:login.larkspire.example",
      "webcredentials:Shop.Example.CO.UK",
      "webcredentials:larkspire.github.io",
      "webcredentials:bücher.example",
      "webcredentials:https://broken.example",
      "webcredentials:",
  };
  const struct {
    std::string requested;
    // The first string is the canonical form of the request, the second the entitled domain that
    // approves it. They differ when a parent is asked for: "example.co.uk" is approved by
    // "shop.example.co.uk". "co.uk" is a parent of the same domain and fails only because it is a
    // public suffix.
    std::optional<ApprovedRelyingParty> approved;
  } cases[] = {
      {"login.larkspire.example",
       ApprovedRelyingParty{"login.larkspire.example", "login.larkspire.example"}},
      {"LOGIN.larkspire.example",
       ApprovedRelyingParty{"login.larkspire.example", "login.larkspire.example"}},
      {"larkspire.example", ApprovedRelyingParty{"larkspire.example", "login.larkspire.example"}},
      {"example.co.uk", ApprovedRelyingParty{"example.co.uk", "shop.example.co.uk"}},
      {"xn--bcher-kva.example",
       ApprovedRelyingParty{"xn--bcher-kva.example", "xn--bcher-kva.example"}},
      {"bücher.example", ApprovedRelyingParty{"xn--bcher-kva.example", "xn--bcher-kva.example"}},
      // Another site, a child of an entitled domain, a sibling, and names only alike.
      {"bank.example", std::nullopt},
      {"sso.login.larkspire.example", std::nullopt},
      {"other.larkspire.example", std::nullopt},
      {"evillarkspire.example", std::nullopt},
      {"larkspire.example.evil.test", std::nullopt},
      {"applinks-only.example", std::nullopt},
      {"broken.example", std::nullopt},
      // Public suffixes, private ones included, and bare top-level names.
      {"co.uk", std::nullopt},
      {"uk", std::nullopt},
      {"example", std::nullopt},
      {"github.io", std::nullopt},
      {"io", std::nullopt},
      // Not plain host names.
      {"larkspire.example\0.evil.test"s, std::nullopt},
      {"https://larkspire.example", std::nullopt},
      {"larkspire.example:443", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(approveRelyingParty(c.requested, entitlement), c.approved) << c.requested;
  }
  // With no entitlements, even a name approved above is refused.
  EXPECT_EQ(approveRelyingParty("larkspire.example", {}), std::nullopt);
}

TEST(ApproveRelyingParty, AnExactDomainWinsOverAParent) {
  // The child's entry comes first on purpose: code that took the first match would name
  // "login.larkspire.example" as the approving domain.
  const auto approved = approveRelyingParty(
      "larkspire.example",
      {"webcredentials:login.larkspire.example", "webcredentials:larkspire.example"});
  // Stops the test here on a refusal, since the next line dereferences the optional.
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->approvingDomain, "larkspire.example");
}

}  // namespace
}  // namespace platform::linux_passkey

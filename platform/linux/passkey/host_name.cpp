#include "platform/linux/passkey/host_name.h"

#include <idn2.h>

#include <algorithm>
#include <memory>

namespace platform::linux_passkey {

namespace {

constexpr std::size_t maximumLabelLength = 63;

bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One label of an ASCII host name: letters, digits and hyphens, not at either end.
bool isLabel(std::string_view label) {
  return !label.empty() && label.size() <= maximumLabelLength && isLetterOrDigit(label.front()) &&
         isLetterOrDigit(label.back()) && std::all_of(label.begin(), label.end(), [](char c) {
           return isLetterOrDigit(c) || c == '-';
         });
}

bool isAsciiHostName(std::string_view name) {
  if (name.empty() || name.size() > maximumHostNameLength) return false;
  std::size_t start = 0;
  std::string_view last;
  for (;;) {
    const auto dot = name.find('.', start);
    last = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!isLabel(last)) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A name whose last label is a number is an address, not a domain.
  return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Bytes that mark a URL or an address rather than a host name, refused before IDNA
// processing can map anything onto them.
bool hasForeignByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f ||
           std::string_view(" %/:?#@[]\\").find(c) != std::string_view::npos;
  });
}

char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lowerCase(x) == lowerCase(y); });
}

struct Idn2Free {
  void operator()(char* text) const { idn2_free(text); }
};

}  // namespace

std::optional<std::string> canonicalHostName(std::string_view text) {
  if (text.empty() || text.size() > maximumHostNameLength || hasForeignByte(text)) {
    return std::nullopt;
  }
  const std::string input(text);
  char* converted = nullptr;
  const int status =
      idn2_to_ascii_8z(input.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  const std::unique_ptr<char, Idn2Free> ascii(converted);
  if (status != IDN2_OK || ascii == nullptr) return std::nullopt;
  std::string canonical(ascii.get());
  std::transform(canonical.begin(), canonical.end(), canonical.begin(), lowerCase);
  if (!isAsciiHostName(canonical)) return std::nullopt;
  // A name must already be in its canonical form, apart from ASCII letter case: IDNA mapping
  // folds fullwidth forms and drops invisible characters, which would sign for a name other
  // than the one asked for. Browsers compare the identifier as given.
  if (isAscii(text)) {
    if (!equalIgnoringCase(text, canonical)) return std::nullopt;
    return canonical;
  }
  char* decoded = nullptr;
  const int back = idn2_to_unicode_8z8z(canonical.c_str(), &decoded, 0);
  const std::unique_ptr<char, Idn2Free> unicode(decoded);
  if (back != IDN2_OK || unicode == nullptr || !equalIgnoringCase(text, unicode.get())) {
    return std::nullopt;
  }
  return canonical;
}

}  // namespace platform::linux_passkey

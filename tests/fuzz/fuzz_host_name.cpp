// Any bytes as the relying-party name a page asks for. A name that is accepted comes out as
// a plain ASCII host name in canonical form, which canonicalises to itself; an ASCII request
// only ever changes letter case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/passkey/host_name.h"

namespace {

bool isLowerLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isPlainHostName(std::string_view name) {
  if (name.empty() || name.size() > platform::linux_passkey::maximumHostNameLength) return false;
  std::string_view last;
  for (std::size_t start = 0;;) {
    const auto dot = name.find('.', start);
    last = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (last.empty() || last.size() > 63 || last.front() == '-' || last.back() == '-') return false;
    if (!std::all_of(last.begin(), last.end(),
                     [](char c) { return isLowerLetterOrDigit(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto name = platform::linux_passkey::canonicalHostName(text);
  if (!name) return 0;
  if (!isPlainHostName(*name)) std::abort();
  if (platform::linux_passkey::canonicalHostName(*name) != name) std::abort();
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerCase);
    if (lowered != *name) std::abort();
  }
  return 0;
}

// Any bytes as what a pinentry answers to a command, split into lines at LF, read the way the
// client reads them. Also %-escaping and unescaping of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/passkey/assuan_reply.h"

namespace {

namespace lp = platform::linux_passkey;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void checkEscaping(std::string_view bytes) {
  const auto escaped = lp::assuanEscape(bytes);
  // An escaped argument fits on one line and every % in it starts an escape.
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (static_cast<unsigned char>(escaped[i]) < 0x20) std::abort();
    if (escaped[i] == '%' &&
        (i + 2 >= escaped.size() || !isHexDigit(escaped[i + 1]) || !isHexDigit(escaped[i + 2]))) {
      std::abort();
    }
  }
  if (lp::assuanUnescape(escaped) != bytes) std::abort();
  if (lp::assuanUnescape(bytes).size() > bytes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkEscaping(bytes);

  lp::AssuanReply reply;
  std::string expectedData;  // the D lines decoded, as the reply should hold them
  auto step = lp::AssuanStep::readMore;
  std::string_view line;
  for (std::size_t start = 0; start < bytes.size();) {
    const auto end = bytes.find('\n', start);
    line =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? bytes.size() : end + 1;
    step = lp::takeAssuanLine(line, reply);
    if (lp::assuanLineIs(line, "D")) {
      if (step != lp::AssuanStep::readMore) std::abort();
      expectedData += lp::assuanUnescape(line.substr(std::min<std::size_t>(2, line.size())));
    }
    if (step == lp::AssuanStep::finished || step == lp::AssuanStep::broken) break;
  }
  switch (step) {
    case lp::AssuanStep::finished:
      // OK keeps the data; ERR drops it, since it may hold part of a secret.
      if (reply.ok != lp::assuanLineIs(line, "OK")) std::abort();
      if (reply.data != (reply.ok ? expectedData : std::string())) std::abort();
      if (reply.ok && reply.errorCode != 0) std::abort();
      break;
    case lp::AssuanStep::broken:
      if (reply.ok || !reply.data.empty()) std::abort();
      break;
    case lp::AssuanStep::readMore:
    case lp::AssuanStep::refuseInquiry:
      if (reply.ok || reply.data != expectedData) std::abort();
      break;
  }
  lp::wipe(reply.data);
  if (!reply.data.empty()) std::abort();
  return 0;
}

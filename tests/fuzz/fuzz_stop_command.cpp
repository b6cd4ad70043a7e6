// Standard-input bytes into lines and lines into the stop command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "dictation/stop_command.h"
#include "platform/linux/process/input_line_splitter.h"

namespace {

// The lines of `bytes` split the plain way: at LF, CR or CR LF, the last one unterminated.
std::vector<std::string_view> wholeLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '\n' && bytes[at] != '\r') continue;
    lines.push_back(bytes.substr(start, at - start));
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    start = at + 1;
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Only lines that hold "stop" can be the command.
  if (dictation::isStopCommand(input) && input.find("stop") == std::string_view::npos) std::abort();

  // The splitter, fed in pieces and keeping few bytes, must find the same lines, each of them
  // the stop command exactly when the whole line is.
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 8;
  const std::string_view bytes = input.substr(1);
  const auto expected = wholeLines(bytes);
  platform::linux_backend::InputLineSplitter splitter(16);
  std::size_t seen = 0;
  auto check = [&](const std::string& kept) {
    if (seen >= expected.size() || kept.size() > 16 ||
        dictation::isStopCommand(kept) != dictation::isStopCommand(expected[seen])) {
      std::abort();
    }
    ++seen;
  };
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view rest = bytes.substr(at, piece);
    while (auto line = splitter.take(rest)) check(*line);
  }
  if (auto last = splitter.finish()) check(*last);
  if (seen != expected.size()) std::abort();
  return 0;
}

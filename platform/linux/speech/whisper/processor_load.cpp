#include "platform/linux/speech/whisper/processor_load.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace platform::linux_backend {

namespace {

constexpr int kMostThreads = 4;
// Room a thread needs on a core besides what others take now and then (the host, the sound
// server): with less than this free, another thread only waits for turns.
constexpr double kFreeCoreMargin = 0.3;

// The next field of a line, after spaces; empty at its end.
std::string_view nextField(std::string_view& line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

template <typename Number>
bool readNumber(std::string_view field, Number& number) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  return error == std::errc() && end == field.data() + field.size() && !field.empty();
}

}  // namespace

std::map<int, ProcessorTicks> parseProcessorTicks(std::string_view stat) {
  std::map<int, ProcessorTicks> processors;
  while (!stat.empty()) {
    const auto end = std::min(stat.find('\n'), stat.size());
    std::string_view line = stat.substr(0, end);
    stat.remove_prefix(std::min(end + 1, stat.size()));
    const std::string_view name = nextField(line);
    // "cpu" alone is the sum over all processors.
    int number = 0;
    if (!name.starts_with("cpu") || !readNumber(name.substr(3), number) || number < 0) continue;
    // user nice system idle iowait irq softirq steal: older kernels give fewer.
    std::array<std::uint64_t, 8> counts{};
    std::size_t read = 0;
    bool valid = true;
    for (; read < counts.size(); ++read) {
      const std::string_view field = nextField(line);
      if (field.empty()) break;
      if (!readNumber(field, counts[read])) {
        valid = false;
        break;
      }
    }
    if (!valid || read < 4) continue;
    ProcessorTicks ticks;
    for (std::size_t i = 0; i < read; ++i) {
      const std::uint64_t before = ticks.total;
      ticks.total += counts[i];
      if (ticks.total < before) valid = false;  // a sum past 64 bits is no count
      if (i != 3 && i != 4) ticks.busy += counts[i];
    }
    if (valid) processors[number] = ticks;
  }
  return processors;
}

int decoderThreadsFor(int allowedCores, double othersBusy) {
  const int most = std::clamp(allowedCores, 1, kMostThreads);
  if (!std::isfinite(othersBusy)) return most;
  const double free = static_cast<double>(allowedCores) - std::max(othersBusy, 0.0);
  return std::clamp(static_cast<int>(std::floor(free + kFreeCoreMargin)), 1, most);
}

}  // namespace platform::linux_backend

#pragma once

#include <cstdint>
#include <map>
#include <string_view>

namespace platform::linux_backend {

// The kernel's tick counts of one processor since boot: those it was busy, and all of them.
struct ProcessorTicks {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};

// The processors' lines of /proc/stat ("cpuN user nice system idle iowait irq softirq steal
// ..."), by processor number. Idle and iowait are not busy; a line that can't be read is
// left out.
std::map<int, ProcessorTicks> parseProcessorTicks(std::string_view stat);

// How many of ggml's threads to decode with on the cores the process may run on, when other
// processes kept `othersBusy` of those cores busy: its threads spin while they wait for each
// other, so one that a busy core takes turns with holds up all the others (a 4 s file took
// 11.8 s on two busy cores with two threads, 1.8 s with one).
int decoderThreadsFor(int allowedCores, double othersBusy);

}  // namespace platform::linux_backend

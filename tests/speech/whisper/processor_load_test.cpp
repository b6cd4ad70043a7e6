#include "platform/linux/speech/whisper/processor_load.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform::linux_backend {
namespace {

TEST(ProcessorTicks, ReadsEachProcessorsLineAndLeavesOutTheSumAndOtherLines) {
  const auto processors = parseProcessorTicks(
      "cpu  100 0 50 1000 10 0 5 0 0 0\n"
      "cpu0 10 1 20 300 4 2 3 7 0 0\n"
      "cpu1 5 0 5 90\n"
      "intr 12345 0 0\n"
      "ctxt 999\n"
      "cpu3 1 2 3 4 5 6 7 8 9 10");
  ASSERT_EQ(processors.size(), 3u);
  // user nice system irq softirq steal are busy; idle and iowait are not.
  EXPECT_EQ(processors.at(0).busy, 10u + 1 + 20 + 2 + 3 + 7);
  EXPECT_EQ(processors.at(0).total, 10u + 1 + 20 + 300 + 4 + 2 + 3 + 7);
  EXPECT_EQ(processors.at(1).busy, 10u);
  EXPECT_EQ(processors.at(1).total, 100u);
  // Guest time is already in user time: only the first eight counts are summed.
  EXPECT_EQ(processors.at(3).total, 36u);
}

TEST(ProcessorTicks, RefusesLinesThatAreNoCounts) {
  const auto big = std::to_string(std::numeric_limits<std::uint64_t>::max());
  const auto processors = parseProcessorTicks(
      "cpu0 1 2 3\n"     // too few counts
      "cpu1 1 -2 3 4\n"  // a negative count
      "cpu2 1 2 x 4\n"   // no number
      "cpux 1 2 3 4\n"   // no processor number
      "cpu-4 1 2 3 4\n"  // a negative processor number
      "cpu5 " +
      big +
      " 1 0 0\n"  // a sum past 64 bits
      "cpu6 1 2 3 4");
  ASSERT_EQ(processors.size(), 1u);
  EXPECT_EQ(processors.at(6).total, 10u);
}

TEST(DecoderThreads, TakeTheCoresOthersLeaveFree) {
  struct Case {
    int allowed;
    double othersBusy;
    int threads;
  };
  for (const Case& c : {
           Case{2, 0.0, 2},   // idle
           Case{2, 0.15, 2},  // the host and the sound server now and then
           Case{2, 0.7, 1},   // another process on one of the cores
           Case{2, 1.0, 1},   // a busy loop on each core, sharing with two of ours
           Case{2, 1.9, 1},   // both cores taken: one thread still decodes
           Case{2, -0.2, 2},  // counts a little off: own time counted late
           Case{1, 0.0, 1},
           Case{8, 0.0, 4},  // more threads than four gain little
           Case{8, 5.5, 2},
           Case{8, std::numeric_limits<double>::quiet_NaN(), 4},
       }) {
    EXPECT_EQ(decoderThreadsFor(c.allowed, c.othersBusy), c.threads)
        << c.allowed << " cores, " << c.othersBusy << " busy";
  }
}

}  // namespace
}  // namespace platform::linux_backend

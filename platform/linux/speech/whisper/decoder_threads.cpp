#include "platform/linux/speech/whisper/decoder_threads.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/linux/speech/whisper/processor_load.h"

namespace platform::linux_backend {

namespace {

// Shorter than this, the kernel's 10 ms ticks say too little of how busy the cores were.
constexpr std::chrono::milliseconds kShortestInterval{100};

}  // namespace

DecoderThreads::DecoderThreads() : last_(take()) {
  threads_ = decoderThreadsFor(last_ ? last_->allowedCores : 1, 0.0);
}

int DecoderThreads::next() {
  const auto now = take();
  if (!now) return threads_;
  // With other cores allowed, the counts so far say nothing of them: they start anew.
  if (last_ && now->allowedCores == last_->allowedCores) {
    if (now->when - last_->when < kShortestInterval) return threads_;
    const double seconds = std::chrono::duration<double>(now->when - last_->when).count();
    const double others =
        ((now->busySeconds - last_->busySeconds) - (now->ownSeconds - last_->ownSeconds)) / seconds;
    threads_ = decoderThreadsFor(now->allowedCores, others);
  }
  last_ = now;
  return threads_;
}

std::optional<DecoderThreads::Sample> DecoderThreads::take() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return std::nullopt;
  std::ifstream file("/proc/stat");
  if (!file) return std::nullopt;
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  timespec own{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own) != 0) return std::nullopt;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) return std::nullopt;

  Sample sample;
  sample.when = std::chrono::steady_clock::now();
  sample.ownSeconds = static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) / 1e9;
  sample.allowedCores = CPU_COUNT(&allowed);
  std::uint64_t busy = 0;
  for (const auto& [number, ticks] : parseProcessorTicks(stat)) {
    if (number < CPU_SETSIZE && CPU_ISSET(number, &allowed)) busy += ticks.busy;
  }
  sample.busySeconds = static_cast<double>(busy) / static_cast<double>(ticksPerSecond);
  return sample;
}

}  // namespace platform::linux_backend

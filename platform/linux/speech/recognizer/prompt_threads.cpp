#include "platform/linux/speech/recognizer/prompt_threads.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform::linux_backend {

namespace {

// The kernel's sched_attr (linux/sched/types.h, which clashes with glibc's sched.h).
struct sched_attr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
  std::uint32_t sched_util_min;
  std::uint32_t sched_util_max;
};

std::optional<sched_attr> attributesOf(pid_t thread) {
  sched_attr attributes{};
  if (syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0) != 0) {
    return std::nullopt;
  }
  return attributes;
}

// Only the fair classes take a slice; a real-time or idle thread keeps what it was given.
void askSlice(pid_t thread, std::chrono::nanoseconds slice) {
  auto attributes = attributesOf(thread);
  if (!attributes) return;
  if (attributes->sched_policy != SCHED_OTHER && attributes->sched_policy != SCHED_BATCH) return;
  attributes->size = sizeof *attributes;
  attributes->sched_flags = 0;
  attributes->sched_runtime = static_cast<std::uint64_t>(slice.count());
  // Kernels before 6.12 refuse a slice for these classes; the thread then keeps the default.
  syscall(SYS_sched_setattr, thread, &*attributes, 0);
}

}  // namespace

void askPromptSlices() {
  DIR* threads = opendir("/proc/self/task");
  if (!threads) return;
  while (const dirent* entry = readdir(threads)) {
    if (entry->d_name[0] == '.') continue;
    askSlice(static_cast<pid_t>(std::atoi(entry->d_name)), kPromptSlice);
  }
  closedir(threads);
}

void askDefaultSlice() {
  askSlice(0, std::chrono::nanoseconds(0));  // no slice of its own: the scheduler's
}

std::optional<std::chrono::nanoseconds> sliceOf(pid_t thread) {
  auto attributes = attributesOf(thread);
  if (!attributes) return std::nullopt;
  return std::chrono::nanoseconds(attributes->sched_runtime);
}

}  // namespace platform::linux_backend

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace platform::linux_backend {

// The slice that the threads which carry a dictation's stop and its final ask the scheduler
// for. A thread that wakes gets the processor once the others have run past its deadline,
// and that deadline lies a slice ahead, weighed by the thread's priority: at the lowest
// priority, beside busy loops at the normal one, the default slice of a few milliseconds
// puts each wake-up up to 0.4 s back, and the final passes through several threads.
constexpr std::chrono::microseconds kPromptSlice{100};

// Every thread of this process asks for that slice; so do the threads that they start.
void askPromptSlices();
// The calling thread goes back to the scheduler's own slice: a thread that computes for long
// gains nothing from short ones.
void askDefaultSlice();
// The slice the scheduler gives a thread of this process, if it says.
std::optional<std::chrono::nanoseconds> sliceOf(pid_t thread);

}  // namespace platform::linux_backend

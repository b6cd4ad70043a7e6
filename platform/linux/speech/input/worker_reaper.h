#pragma once

#include <thread>

namespace platform::linux_backend {

// Takes the worker threads that their owners let go of and joins them on a thread of its
// own, so that nobody who releases a task waits for a worker stuck in a step it cannot
// interrupt (loading a model takes seconds on a starved machine). Workers handed over must
// end by themselves: their owner has asked them to stop. What is still running when the
// process exits normally is joined then; the helper itself ends with _exit and skips that.
void releaseWorker(std::thread worker);

}  // namespace platform::linux_backend

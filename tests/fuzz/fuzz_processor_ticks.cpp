// Any bytes as the kernel's processor counts: each processor taken has no more busy ticks
// than ticks in all, and nothing throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/speech/whisper/processor_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stat(reinterpret_cast<const char*>(data), size);
  for (const auto& [number, ticks] : platform::linux_backend::parseProcessorTicks(stat)) {
    if (number < 0 || ticks.busy > ticks.total) std::abort();
  }
  return 0;
}

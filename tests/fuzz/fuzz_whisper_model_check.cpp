// Any bytes as a whisper.cpp model file, checked before whisper.cpp may load it. The check
// reads the bytes in place, so a read past them is caught; a file that passes ends exactly
// where its last tensor does, so that without its last byte it fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/speech/whisper/whisper_model_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (platform::linux_backend::isCompleteWhisperModelBytes(bytes) &&
      platform::linux_backend::isCompleteWhisperModelBytes(bytes.substr(0, size - 1))) {
    std::abort();
  }
  return 0;
}

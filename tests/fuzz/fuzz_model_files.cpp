// Any bytes as each file of an acoustic model that is checked before PocketSphinx may load
// it. The checks read the bytes in place, so a read past them is caught. A checksummed
// parameter file that passes fails again once its stored checksum is changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/speech/pocketsphinx/model_files.h"

namespace {

namespace lb = platform::linux_backend;

void checkChecksum(std::string_view bytes, bool (*check)(std::string_view)) {
  if (!check(bytes)) return;
  const auto headerEnd = bytes.find("endhdr\n");
  if (bytes.substr(0, headerEnd).find("\nchksum0 yes\n") == std::string_view::npos) return;
  std::string changed(bytes);
  changed.back() = static_cast<char>(changed.back() ^ 1);
  if (check(changed)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)lb::isSoundModelDefinition(bytes);
  (void)lb::isSoundSenoneDump(bytes);
  checkChecksum(bytes, lb::isSoundGaussianFile);
  checkChecksum(bytes, lb::isSoundCubeFile);
  return 0;
}

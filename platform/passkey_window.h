#pragma once

#include <cstdint>
#include <optional>

namespace platform::passkey {

// The window a passkey prompt is shown over.
struct PresentationAnchor {
  std::uint64_t window = 0;
  bool operator==(const PresentationAnchor&) const = default;
};

// Turns the host's native window handle into a window, when it names one.
class Windows {
 public:
  virtual ~Windows() = default;
  // `nativeHandle` is the first 8 bytes of the handle in the machine's byte order. It is
  // an opaque value: implementations never dereference it.
  virtual std::optional<PresentationAnchor> windowForHandle(std::uint64_t nativeHandle) const = 0;
};

}  // namespace platform::passkey

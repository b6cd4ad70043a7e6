#pragma once

#include <cstdint>

namespace platform::linux_backend {

// IEEE half precision, as ggml stores it, by its bits.

// Rounded to the nearest half, ties to even; beyond the range to infinity; NaN stays NaN.
std::uint16_t halfFromFloat(float value);
// Exact.
float floatFromHalf(std::uint16_t half);
// Exact: bfloat16 is the upper half of a float.
float floatFromBfloat16(std::uint16_t bfloat16);

}  // namespace platform::linux_backend

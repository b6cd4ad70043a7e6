#pragma once

#include <string_view>

namespace platform::linux_backend {

// Whether the bytes of one acoustic-model file hold together: the headers, counts, sizes and
// checksums that the binary files carry about themselves. PocketSphinx trusts them, and ends
// the process, crashes or reads out of bounds on files where they do not agree.

// The model definition (mdef): binary, or text, which the library's own parser checks.
bool isSoundModelDefinition(std::string_view bytes);
// The quantised senone scores (sendump).
bool isSoundSenoneDump(std::string_view bytes);
// A Sphinx-3 parameter file of Gaussian means or variances.
bool isSoundGaussianFile(std::string_view bytes);
// A Sphinx-3 parameter file of a three-dimensional array: transition matrices or mixture
// weights.
bool isSoundCubeFile(std::string_view bytes);

}  // namespace platform::linux_backend

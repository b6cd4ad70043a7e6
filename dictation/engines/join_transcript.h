#pragma once

#include <string>

namespace dictation {

// Joins two pieces of transcript: an empty side gives the other unchanged; whitespace
// already at the seam (judged on whole user-perceived characters) is kept as it is;
// otherwise one space goes between them. Punctuation gets no special treatment.
std::string joinTranscript(const std::string& first, const std::string& second);

}  // namespace dictation

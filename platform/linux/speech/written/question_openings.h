#pragma once

#include <span>
#include <string>

namespace platform::linux_backend {

// Whether a sentence that begins with these lower-case words asks a question: an auxiliary
// followed by its subject ("can you", "is the"), a question word followed soon by an
// auxiliary before any pronoun ("where did you", not "when i got home"), or "how about" and
// "what about". Intonation is not known, so questions in the word order of a statement
// ("you are coming") are not found.
bool opensQuestion(std::span<const std::string> firstWords);

}  // namespace platform::linux_backend

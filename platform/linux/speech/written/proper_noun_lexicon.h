#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::linux_backend {

// Words that are written only with a capital: names of people, places, days and months.
// Made at build time from Debian's wamerican word list and compiled into the program.
// Plain pointers rather than views, so that the compiler does not have to measure every
// literal of the table.
struct ProperNounEntry {
  const char* lowerCase;
  const char* written;
};

// Sorted by lower-case form.
extern const ProperNounEntry kProperNounEntries[];
extern const std::size_t kProperNounEntryCount;

// How a lower-case word is written when it is always written with a capital ("chicago" ->
// "Chicago"); nothing for an ordinary word, or one that is both ("may", "bill").
std::optional<std::string_view> properNounSpelling(std::string_view lowerCaseWord);

}  // namespace platform::linux_backend

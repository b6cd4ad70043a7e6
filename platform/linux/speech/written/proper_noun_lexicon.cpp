/*
 * Looks up a word's capitalised spelling by binary search, which relies on the table being sorted
 * by lower-case form. The result points into the compiled-in table, so it stays valid while the
 * program runs.
 */
#include "platform/linux/speech/written/proper_noun_lexicon.h"

#include <algorithm>
#include <span>

namespace platform::linux_backend {

std::optional<std::string_view> properNounSpelling(std::string_view lowerCaseWord) {
  const std::span entries(kProperNounEntries, kProperNounEntryCount);
  auto found = std::ranges::lower_bound(
      entries, lowerCaseWord, {},
      [](const ProperNounEntry& entry) { return std::string_view(entry.lowerCase); });
  if (found == entries.end() || std::string_view(found->lowerCase) != lowerCaseWord) {
    return std::nullopt;
  }
  return std::string_view(found->written);
}

}  // namespace platform::linux_backend

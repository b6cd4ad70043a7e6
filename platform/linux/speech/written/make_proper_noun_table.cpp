// Build-time tool: reads a word list (one word a line, as Debian's wamerican has it) and
// writes a C++ source holding the words the list has only capitalised ("Monday", "Chicago",
// "April"), keyed by their lower-case form and sorted by it. A word the list also has in
// lower case ("may", "bill", "china") is left out: it is an ordinary word too.
//
// Usage: make_proper_noun_table WORD_LIST OUTPUT.cpp

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

namespace {

// One- and two-letter entries are mostly symbols and codes (chemical elements, states,
// units); these few are words people write.
const std::set<std::string> kShortWordsKept = {"OK", "TV", "UK", "PC"};

std::string lowerCase(std::string word) {
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

bool isPlainAscii(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'';
  });
}

int capitalCount(const std::string& word) {
  return static_cast<int>(
      std::count_if(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_proper_noun_table WORD_LIST OUTPUT.cpp\n";
    return EXIT_FAILURE;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::cerr << "can't read " << argv[1] << "\n";
    return EXIT_FAILURE;
  }
  std::set<std::string> lowerWords;
  std::map<std::string, std::string> capitalised;  // lower-case form -> written form
  for (std::string word; std::getline(list, word);) {
    if (!isPlainAscii(word)) continue;
    const std::string lower = lowerCase(word);
    if (lower == word) {
      lowerWords.insert(word);
      continue;
    }
    if (word.size() <= 2 && !kShortWordsKept.contains(word)) continue;
    // Of two capitalised forms ("Mac", "MAC") the one with fewer capitals is the name.
    auto [entry, added] = capitalised.emplace(lower, word);
    if (!added && capitalCount(word) < capitalCount(entry->second)) entry->second = word;
  }
  std::ofstream out(argv[2]);
  out << "// Made at build time from " << argv[1] << " by make_proper_noun_table.\n"
      << "#include \"platform/linux/speech/written/proper_noun_lexicon.h\"\n\n"
      << "namespace platform::linux_backend {\n\n"
      << "const ProperNounEntry kProperNounEntries[] = {\n";
  std::size_t count = 0;
  for (const auto& [lower, written] : capitalised) {
    if (lowerWords.contains(lower)) continue;
    out << "    {\"" << lower << "\", \"" << written << "\"},\n";
    ++count;
  }
  out << "};\n\nconst std::size_t kProperNounEntryCount = " << count << ";\n\n"
      << "}  // namespace platform::linux_backend\n";
  return out ? EXIT_SUCCESS : EXIT_FAILURE;
}

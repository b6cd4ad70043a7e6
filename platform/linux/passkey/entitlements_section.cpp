/*
 * Locates a named section in an ELF64 image through a read callback, and separately extracts a
 * string list from JSON text. The parser goes from the file header to the section table, then to
 * the name table, and last to the section's contents; a failed read at any step gives nothing.
 */
#include "platform/linux/passkey/entitlements_section.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace platform::linux_passkey {

namespace {

// Sections larger than this are not entitlements; refuse rather than allocate.
constexpr std::uint64_t maximumSectionSize = 1 << 20;

}  // namespace

std::optional<std::string> readElfSection(const ReadAt& read, const std::string& name) {
  Elf64_Ehdr header{};
  if (!read(&header, sizeof header, 0)) return std::nullopt;
  // The table is read straight into Elf64_Shdr entries, so their sizes must agree. The index check
  // also rejects a count of 0, so the name table's entry exists.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return std::nullopt;
  }
  const auto& names = sections[header.e_shstrndx];
  if (names.sh_size > maximumSectionSize) return std::nullopt;
  std::string nameTable(names.sh_size, '\0');
  if (!read(nameTable.data(), nameTable.size(), names.sh_offset)) return std::nullopt;

  const auto found = std::find_if(sections.begin(), sections.end(), [&](const Elf64_Shdr& s) {
    // The offset is checked first, and the string's own terminator stops the comparison even if
    // the table lacks a final zero.
    return s.sh_name < nameTable.size() && nameTable.c_str() + s.sh_name == name;
  });
  // A NOBITS section takes no space in the file, so there are no contents to read.
  if (found == sections.end() || found->sh_type == SHT_NOBITS ||
      found->sh_size > maximumSectionSize) {
    return std::nullopt;
  }
  std::string contents(found->sh_size, '\0');
  if (!read(contents.data(), contents.size(), found->sh_offset)) return std::nullopt;
  return contents;
}

std::optional<std::vector<std::string>> entitlementStringList(std::string_view text,
                                                              std::string_view key) {
  // With exceptions off, malformed JSON gives a discarded value, which fails the object check.
  const auto entitlements = nlohmann::json::parse(text, nullptr, false);
  if (!entitlements.is_object()) return std::nullopt;
  const auto value = entitlements.find(key);
  if (value == entitlements.end() || !value->is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *value) {
    // One element of another type voids the whole list: ["a", 1] gives nothing, while [] gives an
    // empty list.
    if (!element.is_string()) return std::nullopt;
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace platform::linux_passkey

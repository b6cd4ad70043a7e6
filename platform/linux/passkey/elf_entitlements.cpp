#include "platform/linux/passkey/elf_entitlements.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace platform::linux_passkey {

namespace {

class File {
 public:
  explicit File(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return fd >= 0; }

  // Reads exactly `size` bytes at `offset`.
  bool read(void* into, std::size_t size, std::uint64_t offset) const {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
      const auto got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd;
};

// Sections larger than this are not entitlements; refuse rather than allocate.
constexpr std::uint64_t maximumSectionSize = 1 << 20;

}  // namespace

std::optional<std::string> elfSection(const std::filesystem::path& path, const std::string& name) {
  const File file(path);
  if (!file.isOpen()) return std::nullopt;

  Elf64_Ehdr header{};
  if (!file.read(&header, sizeof header, 0)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }

  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.read(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return std::nullopt;
  }
  const auto& names = sections[header.e_shstrndx];
  if (names.sh_size > maximumSectionSize) return std::nullopt;
  std::string nameTable(names.sh_size, '\0');
  if (!file.read(nameTable.data(), nameTable.size(), names.sh_offset)) return std::nullopt;

  const auto found = std::find_if(sections.begin(), sections.end(), [&](const Elf64_Shdr& s) {
    return s.sh_name < nameTable.size() && nameTable.c_str() + s.sh_name == name;
  });
  if (found == sections.end() || found->sh_type == SHT_NOBITS ||
      found->sh_size > maximumSectionSize) {
    return std::nullopt;
  }
  std::string contents(found->sh_size, '\0');
  if (!file.read(contents.data(), contents.size(), found->sh_offset)) return std::nullopt;
  return contents;
}

ElfEntitlements::ElfEntitlements(std::filesystem::path file) : executable(std::move(file)) {}

std::optional<std::vector<std::string>> ElfEntitlements::stringListValue(
    std::string_view key) const {
  const auto section = elfSection(executable, entitlementsSectionName);
  if (!section) return std::nullopt;
  const auto entitlements = nlohmann::json::parse(*section, nullptr, false);
  if (!entitlements.is_object()) return std::nullopt;
  const auto value = entitlements.find(key);
  if (value == entitlements.end() || !value->is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    strings.push_back(element.get<std::string>());
  }
  return strings;
}

}  // namespace platform::linux_passkey

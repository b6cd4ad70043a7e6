/*
 * Reads entitlements out of an ELF executable. The file is opened read-only and handed to the
 * section parser as a read callback, and the section's text is then searched for the key. Nothing
 * is cached, so each lookup opens and parses the file again.
 */
#include "platform/linux/passkey/elf_entitlements.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/linux/passkey/entitlements_section.h"

namespace platform::linux_passkey {

namespace {

// Owns the descriptor; a copy would close it a second time.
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
      // pread may return less than asked, so the loop continues from there; an error or the end of
      // the file before `size` bytes is a failure.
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

}  // namespace

std::optional<std::string> elfSection(const std::filesystem::path& path, const std::string& name) {
  const File file(path);
  if (!file.isOpen()) return std::nullopt;
  return readElfSection([&file](void* into, std::size_t size,
                                std::uint64_t offset) { return file.read(into, size, offset); },
                        name);
}

ElfEntitlements::ElfEntitlements(std::filesystem::path file) : executable(std::move(file)) {}

std::optional<std::vector<std::string>> ElfEntitlements::stringListValue(
    std::string_view key) const {
  const auto section = elfSection(executable, entitlementsSectionName);
  if (!section) return std::nullopt;
  return entitlementStringList(*section, key);
}

}  // namespace platform::linux_passkey

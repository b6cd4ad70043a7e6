#include "platform/linux/speech/pocketsphinx/model_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace platform::linux_backend {

namespace {

constexpr std::uint32_t kByteOrderMark = 0x11223344;

// Little-endian 32-bit words, in bounds or not at all.
class Reader {
 public:
  explicit Reader(std::string_view bytes, std::size_t offset = 0)
      : bytes_(bytes), offset_(offset) {}

  std::optional<std::int32_t> int32() {
    if (offset_ > bytes_.size() || bytes_.size() - offset_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + offset_, 4);
    offset_ += 4;
    return static_cast<std::int32_t>(value);
  }
  // A count: positive and no larger than the file could hold.
  std::optional<std::uint64_t> count() {
    const auto value = int32();
    if (!value || *value <= 0 || static_cast<std::uint64_t>(*value) > bytes_.size()) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
  }
  bool skip(std::uint64_t bytes) {
    if (bytes > bytes_.size() - std::min(offset_, bytes_.size())) return false;
    offset_ += static_cast<std::size_t>(bytes);
    return true;
  }
  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return bytes_.size() - std::min(offset_, bytes_.size()); }

 private:
  std::string_view bytes_;
  std::size_t offset_;
};

// A Sphinx-3 parameter file: "s3", text header lines up to "endhdr", a byte-order mark, then
// the dimensions and the values. `dimensionsAgree` reads the dimensions and the value count and
// says whether they agree; the values are 32-bit, and an optional checksum ends the file.
template <typename Dimensions>
bool isSoundParameterFile(std::string_view bytes, Dimensions dimensionsAgree) {
  if (!bytes.starts_with("s3\n")) return false;
  const auto headerEnd = bytes.find("endhdr\n");
  if (headerEnd == std::string_view::npos) return false;
  const std::string_view header(bytes.data(), headerEnd);
  const bool checksummed = header.find("\nchksum0 yes\n") != std::string_view::npos;
  Reader reader(bytes, headerEnd + 7);
  const std::size_t body = headerEnd + 7 + 4;
  const auto mark = reader.int32();
  if (!mark || static_cast<std::uint32_t>(*mark) != kByteOrderMark) return false;
  const auto values = dimensionsAgree(reader);
  if (!values || !reader.skip(*values * 4)) return false;
  if (reader.remaining() != (checksummed ? 4u : 0u)) return false;
  if (!checksummed) return true;
  // Every word after the mark, rotated in as the library does.
  std::uint32_t sum = 0;
  for (std::size_t at = body; at + 8 <= bytes.size(); at += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    sum = ((sum << 20) | (sum >> 12)) + word;
  }
  std::uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  return sum == stored;
}

// Whether `factors` multiply to exactly `value`. Checked a step at a time: a product that
// wrapped around 64 bits could equal a small count while the library allocates the real one.
bool isProductOf(std::uint64_t value, std::initializer_list<std::uint64_t> factors) {
  std::uint64_t product = 1;
  for (const auto factor : factors) {
    if (factor == 0 || factor > value / product) return false;
    product *= factor;
  }
  return product == value;
}

// Gaussian means or variances: codebooks, feature streams, densities, each stream's length.
std::optional<std::uint64_t> gaussianValues(Reader& reader) {
  const auto codebooks = reader.count();
  const auto streams = reader.count();
  const auto densities = reader.count();
  if (!codebooks || !streams || !densities) return std::nullopt;
  std::uint64_t width = 0;
  for (std::uint64_t stream = 0; stream < *streams; ++stream) {
    const auto length = reader.count();
    if (!length) return std::nullopt;
    width += *length;
  }
  const auto values = reader.count();
  if (!values || !isProductOf(*values, {*codebooks, *densities, width})) return std::nullopt;
  return values;
}

// A three-dimensional array: transition matrices or mixture weights.
std::optional<std::uint64_t> cubeValues(Reader& reader) {
  const auto first = reader.count();
  const auto second = reader.count();
  const auto third = reader.count();
  const auto values = reader.count();
  if (!first || !second || !third || !values || !isProductOf(*values, {*first, *second, *third})) {
    return std::nullopt;
  }
  return values;
}

}  // namespace

// The binary model definition: its counts, phone names, context tree, phones and senone
// sequences, each within the file and naming only what exists. A text definition ("0.3"
// first) is read by a parser that checks what it reads.
bool isSoundModelDefinition(std::string_view bytes) {
  if (bytes.starts_with("0.3")) return true;
  if (!bytes.starts_with("BMDF")) return false;
  Reader reader(bytes, 4);
  const auto version = reader.int32();
  const auto description = reader.count();
  if (version != 1 || !description || !reader.skip(*description)) return false;
  std::int32_t counts[10];
  for (auto& count : counts) {
    const auto value = reader.int32();
    if (!value || *value < 0) return false;
    count = *value;
  }
  const auto [ciPhones, phones, emittingStates, ciSenones, senones, matrices, sequences, contexts,
              treeNodes, silence] = counts;
  if (ciPhones == 0 || phones < ciPhones || ciSenones == 0 || senones < ciSenones ||
      matrices == 0 || sequences == 0 || contexts == 0 || silence >= ciPhones ||
      emittingStates == 0) {
    return false;
  }
  std::size_t at = reader.offset();
  for (std::int32_t name = 0; name < ciPhones; ++name) {
    const auto end = bytes.find('\0', at);
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  at = (at + 3) / 4 * 4;
  const std::uint64_t treeBytes = std::uint64_t{8} * static_cast<std::uint64_t>(treeNodes);
  const std::uint64_t phoneBytes = std::uint64_t{12} * static_cast<std::uint64_t>(phones);
  const std::uint64_t sequenceBytes = std::uint64_t{2} * static_cast<std::uint64_t>(sequences) *
                                      static_cast<std::uint64_t>(emittingStates);
  if (at + treeBytes + phoneBytes + sequenceBytes > bytes.size()) return false;
  // Each phone names a senone sequence and a transition matrix that exist.
  Reader phoneTable(bytes, at + static_cast<std::size_t>(treeBytes));
  for (std::int32_t phone = 0; phone < phones; ++phone) {
    const auto sequence = phoneTable.int32();
    const auto matrix = phoneTable.int32();
    if (!phoneTable.skip(4) || *sequence < 0 || *sequence >= sequences || *matrix < 0 ||
        *matrix >= matrices) {
      return false;
    }
  }
  // The senone sequences end the file, and each of their senones exists: one that does not
  // takes the library out of its tables.
  for (std::size_t entry = bytes.size() - static_cast<std::size_t>(sequenceBytes);
       entry + 2 <= bytes.size(); entry += 2) {
    std::uint16_t senone = 0;
    std::memcpy(&senone, bytes.data() + entry, 2);
    if (senone >= senones) return false;
  }
  return true;
}

// Quantised senone scores: length-prefixed header strings up to an empty one, the codeword
// and senone counts, then one byte per feature stream, codeword and senone.
bool isSoundSenoneDump(std::string_view bytes) {
  Reader reader(bytes);
  std::uint64_t streams = 1;
  bool clustered = false;
  for (;;) {
    const auto length = reader.int32();
    if (!length || *length < 0) return false;
    if (*length == 0) break;
    const std::string_view text(bytes.data() + reader.offset(),
                                std::min<std::size_t>(*length, reader.remaining()));
    if (!reader.skip(static_cast<std::uint64_t>(*length))) return false;
    // The number ends with the string, which need not carry its own terminating NUL.
    if (text.starts_with("feature_count ")) {
      streams = std::strtoull(std::string(text.substr(14)).c_str(), nullptr, 10);
    }
    if (text.starts_with("cluster_count ")) clustered = text.substr(14, 1) != "0";
  }
  const auto codewords = reader.count();
  const auto senones = reader.count();
  if (!codewords || !senones || streams == 0 || streams > 64) return false;
  // Clustered dumps store their tables differently; their counts were checked above.
  return clustered || reader.remaining() >= streams * *codewords * *senones;
}

bool isSoundGaussianFile(std::string_view bytes) {
  return isSoundParameterFile(bytes, gaussianValues);
}

bool isSoundCubeFile(std::string_view bytes) {
  return isSoundParameterFile(bytes, cubeValues);
}

}  // namespace platform::linux_backend

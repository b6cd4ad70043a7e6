#include "platform/linux/speech/whisper/checkpoint_vocabulary.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/linux/speech/whisper/model_format_error.h"

namespace platform::linux_backend {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw ModelFormatError("The model's vocab.json is damaged: " + what + ".");
}

// The bytes that GPT-2 writes as themselves.
constexpr bool isPrintable(std::uint32_t byte) {
  return (byte >= '!' && byte <= '~') || (byte >= 0xa1 && byte <= 0xac) ||
         (byte >= 0xae && byte <= 0xff);
}

// The others, in order, are written as U+0100, U+0101 and so on.
constexpr std::array<std::uint8_t, 68> kMovedBytes = [] {
  std::array<std::uint8_t, 68> moved{};
  std::size_t next = 0;
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    if (!isPrintable(byte)) moved[next++] = static_cast<std::uint8_t>(byte);
  }
  return moved;
}();

std::optional<std::uint8_t> byteOf(std::uint32_t codePoint) {
  if (codePoint < 256) {
    if (!isPrintable(codePoint)) return std::nullopt;
    return static_cast<std::uint8_t>(codePoint);
  }
  if (codePoint - 256 < kMovedBytes.size()) return kMovedBytes[codePoint - 256];
  return std::nullopt;
}

// The byte that the next character of UTF-8 text stands for, advancing `at` past it. Every
// character that stands for one is below U+0800, two bytes of UTF-8 at most.
std::optional<std::uint8_t> nextByte(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return byteOf(lead);
  if (lead < 0xc2 || lead > 0xdf || at == text.size()) return std::nullopt;
  const auto next = static_cast<unsigned char>(text[at++]);
  if ((next & 0xc0) != 0x80) return std::nullopt;
  return byteOf((static_cast<std::uint32_t>(lead & 0x1f) << 6) | (next & 0x3fu));
}

}  // namespace

std::string bytesOfByteLevelToken(std::string_view token) {
  std::string bytes;
  for (std::size_t at = 0; at < token.size();) {
    const auto byte = nextByte(token, at);
    if (!byte) fail("a token holds a character that stands for no byte");
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

std::vector<std::string> vocabularyFromJson(std::string_view vocabularyJson) {
  const auto vocabulary = nlohmann::json::parse(vocabularyJson, nullptr, false);
  if (vocabulary.is_discarded() || !vocabulary.is_object() || vocabulary.empty()) {
    fail("it is not a JSON object of tokens");
  }
  std::vector<std::optional<std::string>> byId(vocabulary.size());
  for (const auto& [token, id] : vocabulary.items()) {
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() >= byId.size()) {
      fail("the id of a token is not one of 0 to " + std::to_string(byId.size() - 1));
    }
    auto& slot = byId[id.get<std::size_t>()];
    if (slot) fail("two tokens have the id " + std::to_string(id.get<std::size_t>()));
    slot = bytesOfByteLevelToken(token);
  }
  // Every slot is filled: as many distinct ids below the count as there are tokens.
  std::vector<std::string> tokens;
  tokens.reserve(byId.size());
  for (auto& token : byId) tokens.push_back(std::move(*token));
  return tokens;
}

}  // namespace platform::linux_backend

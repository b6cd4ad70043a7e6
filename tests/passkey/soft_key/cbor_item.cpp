/*
 * Wraps libcbor so that reference counts need no handling by hand. cborParse turns bytes into one
 * owned tree, cborMapFind picks borrowed values out of it, and the typed readers copy those into
 * standard types. In the other direction the item makers and CborMapBuilder assemble an owned tree
 * for cborSerialize. The typed readers answer nothing for a null item, so a lookup's result can go
 * straight into them.
 */
#include "tests/passkey/soft_key/cbor_item.h"

#include <cstdlib>
#include <stdexcept>

namespace soft_key {

CborItem cborParse(std::span<const std::uint8_t> bytes) {
  cbor_load_result result{};
  CborItem item(cbor_load(bytes.data(), bytes.size(), &result));
  // libcbor stops after the first complete item, so trailing bytes show as a result.read below the
  // size.
  if (!item || result.error.code != CBOR_ERR_NONE || result.read != bytes.size()) return nullptr;
  return item;
}

std::vector<std::uint8_t> cborSerialize(const cbor_item_t* item) {
  unsigned char* buffer = nullptr;
  size_t capacity = 0;
  const size_t length = cbor_serialize_alloc(item, &buffer, &capacity);
  if (length == 0) {
    std::free(buffer);
    throw std::runtime_error("CBOR serialisation failed");
  }
  std::vector<std::uint8_t> out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

// The result belongs to the map and must not outlive it. Keys of another type read as nullopt,
// which equals no integer, so they are passed over; among duplicate keys the first wins.
cbor_item_t* cborMapFind(const cbor_item_t* map, std::int64_t key) {
  if (!cbor_isa_map(map)) return nullptr;
  const cbor_pair* pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i) {
    if (cborInt(pairs[i].key) == key) return pairs[i].value;
  }
  return nullptr;
}

cbor_item_t* cborMapFind(const cbor_item_t* map, const std::string& key) {
  if (!cbor_isa_map(map)) return nullptr;
  const cbor_pair* pairs = cbor_map_handle(map);
  for (size_t i = 0; i < cbor_map_size(map); ++i) {
    if (cborText(pairs[i].key) == key) return pairs[i].value;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> cborBytes(const cbor_item_t* item) {
  // A string sent in chunks has no single data block to copy, so an indefinite-length one is
  // refused.
  if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) {
    return std::nullopt;
  }
  const unsigned char* data = cbor_bytestring_handle(item);
  return std::vector<std::uint8_t>(data, data + cbor_bytestring_length(item));
}

std::optional<std::string> cborText(const cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(cbor_string_handle(item)),
                     cbor_string_length(item));
}

std::optional<std::int64_t> cborInt(const cbor_item_t* item) {
  if (item == nullptr) return std::nullopt;
  if (cbor_isa_uint(item)) return static_cast<std::int64_t>(cbor_get_int(item));
  // CBOR stores a negative n as -1 - n, so a stored 6 reads back as -7.
  if (cbor_isa_negint(item)) return -1 - static_cast<std::int64_t>(cbor_get_int(item));
  return std::nullopt;
}

std::optional<bool> cborBool(const cbor_item_t* item) {
  if (item == nullptr || !cbor_is_bool(item)) return std::nullopt;
  return cbor_get_bool(item);
}

// -1 - value cannot overflow, even for the smallest int64. For example, -7 is built as 6 in eight
// bits and -257 as 256 in sixteen, and the item is then marked negative.
CborItem cborInteger(std::int64_t value) {
  // Canonical CBOR: the shortest width that holds the value.
  const auto magnitude = static_cast<std::uint64_t>(value >= 0 ? value : -1 - value);
  cbor_item_t* item = nullptr;
  if (magnitude <= UINT8_MAX) {
    item = cbor_build_uint8(static_cast<std::uint8_t>(magnitude));
  } else if (magnitude <= UINT16_MAX) {
    item = cbor_build_uint16(static_cast<std::uint16_t>(magnitude));
  } else if (magnitude <= UINT32_MAX) {
    item = cbor_build_uint32(static_cast<std::uint32_t>(magnitude));
  } else {
    item = cbor_build_uint64(magnitude);
  }
  if (value < 0) cbor_mark_negint(item);
  return CborItem(item);
}

CborItem cborByteString(std::span<const std::uint8_t> bytes) {
  return CborItem(cbor_build_bytestring(bytes.data(), bytes.size()));
}

CborItem cborTextString(const std::string& text) {
  return CborItem(cbor_build_stringn(text.data(), text.size()));
}

CborMapBuilder& CborMapBuilder::add(CborItem key, CborItem value) {
  pairs_.emplace_back(std::move(key), std::move(value));
  return *this;
}

CborItem CborMapBuilder::build() {
  CborItem map(cbor_new_definite_map(pairs_.size()));
  for (auto& [key, value] : pairs_) {
    if (!cbor_map_add(map.get(), cbor_pair{.key = key.get(), .value = value.get()})) {
      throw std::runtime_error("CBOR map is full");
    }
  }
  // The map holds its own references by now, so this drops only the builder's and leaves it empty
  // for another map.
  pairs_.clear();
  return map;
}

}  // namespace soft_key

#pragma once

#include <cbor.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace soft_key {

struct CborRelease {
  void operator()(cbor_item_t* item) const { cbor_decref(&item); }
};
// One owned reference to a libcbor item.
using CborItem = std::unique_ptr<cbor_item_t, CborRelease>;

// The whole of `bytes` as one CBOR item, or nothing when it is not exactly that.
CborItem cborParse(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> cborSerialize(const cbor_item_t* item);

// Value of an integer key in a map (unsigned or negative), or nullptr.
cbor_item_t* cborMapFind(const cbor_item_t* map, std::int64_t key);
// Value of a text key in a map, or nullptr.
cbor_item_t* cborMapFind(const cbor_item_t* map, const std::string& key);

std::optional<std::vector<std::uint8_t>> cborBytes(const cbor_item_t* item);
std::optional<std::string> cborText(const cbor_item_t* item);
std::optional<std::int64_t> cborInt(const cbor_item_t* item);
std::optional<bool> cborBool(const cbor_item_t* item);

CborItem cborInteger(std::int64_t value);
CborItem cborByteString(std::span<const std::uint8_t> bytes);
CborItem cborTextString(const std::string& text);

// Builds a definite map from pairs added in the order given: callers add keys in the
// canonical order (shorter encodings first), since libfido2 rejects any other.
class CborMapBuilder {
 public:
  CborMapBuilder& add(CborItem key, CborItem value);
  CborMapBuilder& add(std::int64_t key, CborItem value) {
    return add(cborInteger(key), std::move(value));
  }
  CborMapBuilder& add(const std::string& key, CborItem value) {
    return add(cborTextString(key), std::move(value));
  }
  CborItem build();

 private:
  std::vector<std::pair<CborItem, CborItem>> pairs_;
};

}  // namespace soft_key

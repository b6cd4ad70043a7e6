// How an allow list is cut into the lists a key takes at once.
#include "platform/linux/passkey/allow_list.h"

#include <gtest/gtest.h>

namespace platform::linux_passkey {
namespace {

using passkey::Bytes;

// An id of `size` bytes, each `mark`.
Bytes id(std::size_t size, std::uint8_t mark) {
  return Bytes(size, mark);
}

TEST(AllowListBatches, ListsOfTheKeysCountWithoutIdsTooLongForIt) {
  const std::vector<Bytes> ids = {id(16, 1), id(80, 2), id(16, 3), id(64, 4), id(16, 5)};
  const struct {
    const char* name;
    AllowListLimits limits;
    std::vector<std::vector<Bytes>> batches;
  } cases[] = {
      {"count and length", {2, 64}, {{id(16, 1), id(16, 3)}, {id(64, 4), id(16, 5)}}},
      {"count only", {3, 0}, {{id(16, 1), id(80, 2), id(16, 3)}, {id(64, 4), id(16, 5)}}},
      {"length only: one by one", {0, 16}, {{id(16, 1)}, {id(16, 3)}, {id(16, 5)}}},
      {"a count larger than the list", {10, 0}, {ids}},
      {"every id too long", {10, 8}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(allowListBatches(ids, c.limits), c.batches) << c.name;
  EXPECT_TRUE(allowListBatches({}, {8, 64}).empty());
}

}  // namespace
}  // namespace platform::linux_passkey

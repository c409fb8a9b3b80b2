/*
 * Checks that the flag list fills the caller's storage up to its length and that mask tests look
 * at pushed values alone.
 */
#include "geofixd/Quillet/MVClassifierFlagList.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(MVClassifierFlagList, PushUntilFullThenRefuse) {
  std::array<int32_t, 3> storage{-7, -7, -7};
  MVClassifierFlagList list(storage);
  EXPECT_EQ(list.capacity(), 3);
  for (int32_t v : {0x80, 0x1000, 0x30000}) EXPECT_TRUE(list.push(v));
  EXPECT_FALSE(list.push(0x4000));
  EXPECT_EQ(list.count(), 3);
  // Comparing the caller's array shows that pushes write through to it in order from slot 0.
  EXPECT_EQ(storage, (std::array<int32_t, 3>{0x80, 0x1000, 0x30000}));
  EXPECT_FALSE(list.anyBitSet(0x4000));  // the refused value left no trace

  // A zero-length buffer is full from the start.
  MVClassifierFlagList none(std::span<int32_t>{});
  EXPECT_FALSE(none.push(1));
  EXPECT_EQ(none.count(), 0);
}

TEST(MVClassifierFlagList, AnyBitOnlyAmongTheValuesHeld) {
  // Storage beyond the count holds stale bits that must not count.
  std::array<int32_t, 4> storage{-1, -1, -1, -1};
  MVClassifierFlagList list(storage);
  for (int32_t mask : {0, 1, 0x80, -1}) EXPECT_FALSE(list.anyBitSet(mask)) << mask;
  ASSERT_TRUE(list.push(0x20080));
  struct Case {
    int32_t mask;
    bool hit;
  };
  // 0x20080 is 0x20000 | 0x80, so either bit alone hits, while 0x10000 lies between them and a
  // mask of 0 shares no bit.
  for (const Case& c : {Case{0x80, true}, Case{0x20000, true}, Case{0x10000, false}, Case{0, false},
                        Case{-1, true}}) {
    EXPECT_EQ(list.anyBitSet(c.mask), c.hit) << c.mask;
  }
}

}  // namespace

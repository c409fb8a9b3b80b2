#include "geofixd/Quillet/MVRingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

namespace {

TEST(MVRingBufferTest, AFullRingDropsTheOldestAndResetStartsOver) {
  MVRunningBuffer<float, 3> ring;
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.capacity(), 3u);
  for (float v : {1.f, 2.f, 3.f, 4.f}) ring.push(v);
  ASSERT_EQ(ring.size(), 3u);
  EXPECT_TRUE(ring.full());
  EXPECT_EQ(ring[0], 2.f);
  EXPECT_EQ(ring[2], 4.f);

  ring.reset();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.capacity(), 3u);
  ring.push(9.f);  // from the start of the storage again
  EXPECT_EQ(ring[0], 9.f);
  EXPECT_EQ(ring.size(), 1u);

  MVQueue<int32_t, 6> queue;
  for (int32_t v = 0; v < 8; ++v) queue.push(v);
  EXPECT_EQ(queue[0], 2);
  queue.reset();
  EXPECT_TRUE(queue.empty());
}

}  // namespace

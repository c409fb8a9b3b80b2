#include "geofixd/Quillet/MVRingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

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

// A ring of one slot wraps on every push; a queue read past what it holds
// gives the old slot silently, and past its capacity (after the ring has
// wrapped, so the oldest is not slot 0) a report and a slot of its own storage.
TEST(MVRingBufferTest, OneSlotRingsAndReadsPastTheNewest) {
  MVRunningBuffer<float, 1> one;
  for (float v : {1.f, 2.f, 3.f}) {
    one.push(v);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], v);
    one.updateStatistics();
    EXPECT_EQ(one.mean(), v);
    EXPECT_EQ(one.variance(), 0.f);
  }

  MVQueue<int32_t, 4> queue;
  for (int32_t v = 1; v <= 6; ++v) queue.push(v);  // holds 3 4 5 6, oldest in slot 2
  queue.reset();
  queue.push(7);
  {
    GXLogCapture log;
    EXPECT_EQ(queue[0], 7);
    EXPECT_EQ(queue[2], 3);  // the storage keeps its old values
    EXPECT_EQ(log.text().find("i < fCapacity"), std::string::npos);
  }
  for (int32_t v = 8; v <= 12; ++v) queue.push(v);  // holds 9 10 11 12, oldest in slot 2
  GXLogCapture log;
  EXPECT_EQ(queue[4], 9);  // read modulo the capacity
  EXPECT_EQ(queue[7], 12);
  EXPECT_NE(log.text().find("i < fCapacity"), std::string::npos);
}

TEST(MVRunningBufferTest, StatisticsOfEveryWindowSize) {
  struct Case {
    std::vector<float> samples;
    float mean;
    float variance;
  };
  // After a wider window, so a size that sets no variance of its own shows.
  for (const Case& c : {Case{{}, 0.f, 0.f}, Case{{10.f}, 10.f, 0.f}, Case{{10.f, 20.f}, 15.f, 0.f},
                        Case{{1.f, 2.f, 3.f}, 2.f, 2.f / 3.f}, Case{{2.f, 4.f, 4.f, 6.f}, 4.f, 2.f}}) {
    MVRunningBuffer<float, 8> window;
    for (float v : {0.f, 100.f, 0.f, 100.f}) window.push(v);
    window.updateStatistics();
    window.reset();
    for (float v : c.samples) window.push(v);
    EXPECT_TRUE(window.isDirty());
    window.updateStatistics();
    EXPECT_FALSE(window.isDirty());
    EXPECT_FLOAT_EQ(window.mean(), c.mean) << c.samples.size();
    EXPECT_FLOAT_EQ(window.variance(), c.variance) << c.samples.size();
  }
}

// Step counts are whole numbers; their mean and variance are not.
TEST(MVRunningBufferTest, StatisticsOfWholeNumbersKeepTheirFraction) {
  struct Case {
    std::vector<int32_t> samples;
    float mean;
    float variance;
  };
  for (const Case& c : {Case{{1, 2}, 1.5f, 0.f}, Case{{1, 2, 4}, 7.f / 3.f, 14.f / 9.f},
                        Case{{120, 121, 121, 123}, 121.25f, 1.1875f}}) {
    MVRunningBuffer<int32_t, 6> steps;
    for (int32_t v : c.samples) steps.push(v);
    steps.updateStatistics();
    EXPECT_FLOAT_EQ(steps.mean(), c.mean) << c.samples.size();
    EXPECT_FLOAT_EQ(steps.variance(), c.variance) << c.samples.size();
  }
}

}  // namespace

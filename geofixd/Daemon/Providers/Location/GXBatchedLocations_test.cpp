#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

TEST(GXBatchedLocationsTest, SizesAndOrder) {
  GXBatchedLocations allocated(3);
  EXPECT_EQ(allocated.count(), 3);
  EXPECT_EQ(allocated.locationsByteSize(), 3u * 136);
  EXPECT_EQ(allocated.privateLocationsByteSize(), 3u * 128);
  ASSERT_NE(allocated.privateLocations(), nullptr);
  EXPECT_EQ(allocated.locations()[2].floor, 0x7FFFFFFF);

  GXClientLocation records[2];
  records[0].timestamp = 10;
  records[1].timestamp = 20;
  GXBatchedLocations copied(records, 2);
  EXPECT_EQ(copied.privateLocations(), nullptr);
  EXPECT_EQ(copied.privateLocationsByteSize(), 0u);
  EXPECT_TRUE(copied.checkOrder());

  copied.locations()[0].timestamp = 30;
  GXLogCapture log;
  EXPECT_FALSE(copied.checkOrder());
  EXPECT_THAT(log.text(), ::testing::HasSubstr(
                              "Batched locations are supposed to be ordered from oldest to more recent,t0,30.000000,"
                              "t1,20.000000"));
  EXPECT_EQ(GXBatchedLocations(-4).count(), 0);
}

// Each inversion is reported, the later ones too.
TEST(GXBatchedLocationsTest, EveryPairOutOfOrderIsReported) {
  GXClientLocation unordered[4];
  for (int i = 0; i < 4; ++i) unordered[i].timestamp = 40 - 10 * i;
  GXLogCapture all;
  EXPECT_FALSE(GXBatchedLocations(unordered, 4).checkOrder());
  const std::string text = all.text();
  for (const char* pair : {"t0,40.000000,t1,30.000000", "t0,30.000000,t1,20.000000", "t0,20.000000,t1,10.000000"})
    EXPECT_THAT(text, ::testing::HasSubstr(pair));
}

}  // namespace

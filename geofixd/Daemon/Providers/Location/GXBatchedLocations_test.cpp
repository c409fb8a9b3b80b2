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

// The two constructors: n writable records with n parallel companion
// records, or copies of a source with none.
TEST(GXBatchedLocationsTest, TheTwoConstructorsOwnTheirRecords) {
  GXBatchedLocations allocated(2);
  for (int i = 0; i < 2; ++i) {
    allocated.locations()[i].timestamp = 100 + i;
    allocated.privateLocations()[i].odometer = 10.0 * (i + 1);
  }
  EXPECT_EQ(allocated.locations()[1].timestamp, 101);
  EXPECT_EQ(allocated.privateLocations()[0].odometer, 10.0);
  EXPECT_EQ(allocated.privateLocations()[1].odometer, 20.0);

  GXClientLocation source[3];
  for (int i = 0; i < 3; ++i) {
    source[i].coordinate = {37.0 + i, -122.0};
    source[i].speed = 1.5 * i;
    source[i].type = 1;
  }
  GXBatchedLocations copied(source, 3);
  source[0].coordinate.latitude = 0;  // the batch holds copies
  EXPECT_EQ(copied.count(), 3);
  EXPECT_EQ(copied.locationsByteSize(), 3u * 136);
  EXPECT_EQ(copied.locations()[0].coordinate.latitude, 37.0);
  EXPECT_EQ(copied.locations()[2].speed, 3.0);
  EXPECT_EQ(copied.locations()[2].type, 1);
  EXPECT_EQ(copied.privateLocations(), nullptr);

  GXBatchedLocations none(nullptr, 5);  // no source: nothing to copy
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(none.privateLocations(), nullptr);
  EXPECT_EQ(GXBatchedLocations(0).privateLocations(), nullptr);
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

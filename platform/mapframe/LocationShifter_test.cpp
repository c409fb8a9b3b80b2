// The map-frame shifter: nothing shifts by default; one configured box shifts
// by its constant offset; refused boxes leave no region.
#include "platform/mapframe/LocationShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using plat::mapframe::LocationShifter;
using plat::mapframe::Region;
using plat::mapframe::ShiftedCoordinate;

class MapFrameShifterTest : public ::testing::Test {
 protected:
  void TearDown() override { LocationShifter::clear(); }
};

TEST_F(MapFrameShifterTest, WithoutARegionNothingNeedsShiftingAndAShiftFails) {
  EXPECT_FALSE(LocationShifter::isLocationShiftRequiredForCoordinate(40.0, 116.0));
  ShiftedCoordinate out;
  EXPECT_EQ(LocationShifter().shiftCoordinate(40.0, 116.0, 10.0, out).code(), plat::StatusCode::kFailedPrecondition);
}

TEST_F(MapFrameShifterTest, AConfiguredBoxShiftsInsideAndOnItsEdgeOnly) {
  ASSERT_TRUE(LocationShifter::configure({39.0, 115.0, 41.0, 118.0, 0.001, 0.006}).ok());
  EXPECT_TRUE(LocationShifter::isLocationShiftRequiredForCoordinate(40.0, 116.0));
  EXPECT_TRUE(LocationShifter::isLocationShiftRequiredForCoordinate(39.0, 118.0));
  EXPECT_FALSE(LocationShifter::isLocationShiftRequiredForCoordinate(38.999, 116.0));
  ShiftedCoordinate out;
  ASSERT_TRUE(LocationShifter().shiftCoordinate(40.0, 116.0, 25.0, out).ok());
  EXPECT_DOUBLE_EQ(out.latitude, 40.001);
  EXPECT_DOUBLE_EQ(out.longitude, 116.006);
  EXPECT_EQ(out.accuracy, 25.0);
  EXPECT_FALSE(LocationShifter().shiftCoordinate(37.0, 116.0, 25.0, out).ok());
}

TEST_F(MapFrameShifterTest, RefusedRegionsLeaveNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Region refused[] = {
      {nan, 115.0, 41.0, 118.0, 0.001, 0.006},  // corner not finite
      {39.0, 115.0, 41.0, inf, 0.001, 0.006},   // corner not finite
      {39.0, 115.0, 41.0, 118.0, nan, 0.006},   // offset not finite
      {39.0, 115.0, 41.0, 118.0, 0.001, -inf},  // offset not finite
      {41.0, 115.0, 39.0, 118.0, 0.001, 0.006}, // south above north
      {39.0, 118.0, 41.0, 115.0, 0.001, 0.006}, // west beyond east
  };
  for (const Region& r : refused) {
    ASSERT_TRUE(LocationShifter::configure({39.0, 115.0, 41.0, 118.0, 0.001, 0.006}).ok());
    EXPECT_EQ(LocationShifter::configure(r).code(), plat::StatusCode::kInvalidArgument);
    EXPECT_FALSE(LocationShifter::isLocationShiftRequiredForCoordinate(40.0, 116.0));
  }
}

}  // namespace

// The terrain altitude filter along generated tracks.
#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"

namespace {

using Filter = GXDigitalElevationModel::GXDEMAltitudeFilter;

constexpr double kLat = 37.2, kLon = -122.05;

TEST(GXDEMAltitudeFilterTest, FirstMeasurementAndRefusedArguments) {
  Filter f;
  double h = 0, v = 0;
  struct Refused {
    double height, variance, latitude;
  } refused[] = {{10, 4, 90.5}, {10, 4, -90.5}, {-500.1, 4, kLat}, {10, 0, kLat}, {10, -1, kLat}, {NAN, 4, kLat}};
  for (const Refused& r : refused) {
    EXPECT_FALSE(f.update(r.height, r.variance, r.latitude, kLon, 100, h, v));
    EXPECT_EQ(f.x, Filter::kNotStarted);
  }
  ASSERT_TRUE(f.update(-500, 4, kLat, kLon, 100, h, v));  // -500 itself is accepted
  EXPECT_EQ(h, -500);
  EXPECT_EQ(v, 4);
  f.init();
  EXPECT_EQ(f.x, Filter::kNotStarted);
  EXPECT_EQ(f.P, 3000);
  ASSERT_TRUE(f.update(120, 9, kLat, kLon, 200, h, v));  // the first after init: unchanged
  EXPECT_EQ(h, 120);
  EXPECT_EQ(v, 9);
}

TEST(GXDEMAltitudeFilterTest, StepsRestartsAndFlatSlope) {
  Filter f;
  double h = 0, v = 0;
  ASSERT_TRUE(f.update(100, 4, kLat, kLon, 1000, h, v));
  // 2 m away and 1 s later: slope 0 whatever the heights, R the measurement's variance.
  ASSERT_TRUE(f.update(130, 4, kLat + 2 / 111000.0, kLon, 1001, h, v));
  EXPECT_EQ(f.R, 4);
  EXPECT_EQ(f.Q, 1.3);
  const double K = (4 + 1.3) / (4 + 1.3 + 4);
  EXPECT_NEAR(h, 100 + K * 30, 1e-9);
  EXPECT_NEAR(v, (4 + 1.3) * (1 - K), 1e-9);

  struct Restart {
    const char* name;
    double dLat, time;
  } restarts[] = {{"earlier time", 0, 990}, {"more than 2400 s later", 0, 990 + 2401}, {"jump over 3500 m", 0.04, 3392}};
  for (const Restart& r : restarts) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(f.update(55, 16, kLat + r.dLat, kLon, r.time, h, v));
    EXPECT_EQ(h, 55);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(f.P, 16);
  }
}

TEST(GXDEMAltitudeFilterTest, ASteepRiseHoldsUntilTheTerrainComesBack) {
  Filter f;
  double h = 0, v = 0;
  const double step = 0.001;  // about 111 m north
  double time = 5000, lat = kLat, terrain = 200;
  ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time, h, v));
  // Rises of 40 m a step: slope about 0.36, weight 1, scores 1 to 5.
  for (int i = 1; i <= 5; ++i) {
    lat += step;
    time += 10;
    terrain += 40;
    ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time, h, v));
    EXPECT_EQ(f.positiveSlopeScore, i);
    EXPECT_EQ(f.ascentHold, i == 5) << i;
  }
  const double held = f.holdStart.height;
  EXPECT_EQ(f.R, 10000);
  // Still rising: the height barely moves.
  for (int i = 0; i < 3; ++i) {
    lat += step;
    time += 10;
    terrain += 40;
    ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time, h, v));
    EXPECT_TRUE(f.ascentHold);
  }
  EXPECT_LT(std::fabs(h - held), 10);
  // The terrain falls back below the hold start height + 10 % of the distance.
  lat += step;
  time += 10;
  ASSERT_TRUE(f.update(held + 20, 4, lat, kLon, time, h, v));  // 444 m from the start: bound + 44 m
  EXPECT_FALSE(f.ascentHold);
  EXPECT_EQ(f.positiveSlopeScore, 0);
  EXPECT_EQ(f.holdStart.time, time);
}

TEST(GXDEMAltitudeFilterTest, ADescentHoldEndsAfter1800Seconds) {
  Filter f;
  double h = 0, v = 0, time = 100, lat = kLat, terrain = 900;
  ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time, h, v));
  for (int i = 0; i < 3; ++i) {  // slope about -0.45: weight 2, scores 2, 4, 6
    lat += 0.001;
    time += 10;
    terrain -= 50;
    ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time, h, v));
  }
  ASSERT_TRUE(f.descentHold);
  // Level ground far below the hold start: the hold goes on ...
  ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time + 1000, h, v));
  EXPECT_TRUE(f.descentHold);
  // ... until it is older than 1800 s: a restart at the measurement.
  ASSERT_TRUE(f.update(terrain, 4, lat, kLon, time + 1801, h, v));
  EXPECT_FALSE(f.descentHold);
  EXPECT_EQ(h, terrain);
  EXPECT_EQ(v, 4);
}

}  // namespace

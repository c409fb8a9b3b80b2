/*
 * Checks the position estimate made from cells with signal strengths and timing advances (TA), and
 * the path-loss functions beside it. The fixture lays cells out in metres around one reference
 * point, runs the estimator on the shared set, config and state, and converts the answer back to
 * metres, so expected values stay readable. State carries a measured TA from one call to the next,
 * so the order of calls within a test matters. Whether the grid search or the weighted centroid
 * gave the answer is read from usedCentroid.
 */
#include "geofixd/Daemon/Providers/Location/GXTaEstimator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

const GXGeodeticPoint kReference{52.52, 13.405, 0};

class GXTaEstimatorTest : public ::testing::Test {
 protected:
  void SetUp() override { GXTaEstimatorConfigInitDefaults(config); }

  // A cell east/north metres from the reference.
  void addCell(double east, double north, double strength, int32_t timingAdvance, double checkOffset = 0) {
    // Appends at count, so count must be a valid index beforehand; tests that assign an empty set
    // start again at slot 0.
    GXTaCellObservation& cell = set.cells[static_cast<size_t>(set.count++)];
    cell.position = GXGeodesyEnuToLla({east, north, 0}, kReference);
    // Shifted along east alone, so checkOffset is the distance between the cell's two positions.
    cell.checkPosition = GXGeodesyEnuToLla({east + checkOffset, north, 0}, kReference);
    cell.signalStrength = strength;
    cell.timingAdvance = timingAdvance;
    cell.pathLossExponent = 3;
    cell.powerCoefficient = 1e-3;
  }

  GXVector3d<double> resultEnu() const {
    return GXGeodesyLlaToEnu({estimate.latitude, estimate.longitude, estimate.altitude}, kReference);
  }

  GXTaEstimatorConfig config;
  GXTaObservationSet set;
  GXTaEstimatorState state;
  GXTaEstimate estimate;
};

// The radius is 550 m per TA step, with 0 treated like 1: TA 2 gives 1100 m. The box is centred on
// the entry that supplied the TA.
TEST_F(GXTaEstimatorTest, TimingAdvanceBoxes) {
  struct Case {
    std::vector<GXTaEntry> entries;
    double radius;
    double centreEast;
  } cases[] = {
      {{{100, 0, -70, 0}}, 550, 100},
      {{{100, 0, -70, 1}}, 550, 100},
      // The smallest valid TA wins whatever its strength; -1 and -2 do not count.
      {{{0, 0, -50, 3}, {200, 0, -90, 2}, {400, 0, -40, -1}, {600, 0, -40, -2}}, 1100, 200},
      {{{0, 0, -50, 2}, {300, 0, -60, 2}}, 1100, 0},  // the first of equals
  };
  for (const Case& c : cases) {
    GXTaSearchBox box;
    EXPECT_EQ(GXTaSearchBoxFromTimingAdvance(c.entries, config, box), c.radius);
    EXPECT_EQ(box.eastMin, c.centreEast - c.radius);
    EXPECT_EQ(box.eastMax, c.centreEast + c.radius);
    EXPECT_EQ(box.northMax, c.radius);
  }

  ::testing::internal::CaptureStdout();
  GXTaSearchBox box;
  // With no valid TA the box falls back to 2000 m around the origin, not around this entry at
  // (100, 100).
  const std::vector<GXTaEntry> none{{100, 100, -70, -1}};
  EXPECT_EQ(GXTaSearchBoxFromTimingAdvance(none, config, box), 2000);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "You should not be here with zero TAs!\n");
  EXPECT_EQ(box.eastMin, -2000);
  EXPECT_EQ(box.northMax, 2000);
}

TEST_F(GXTaEstimatorTest, GridSearchAroundAMeasuredTimingAdvance) {
  addCell(0, 0, -60, 1);
  addCell(300, 0, -70, -1);
  set.time = 5000;
  const double cost = GXTaEstimatePosition(set, estimate, state, config);

  GXTaSearchBox box{-550, 550, -550, 550};
  double columns = 0, rows = 0;
  // 1100 m at a step of 100 m gives 11 points, indexes 0 to 10, so the last one lies at -550 +
  // 1000 = 450.
  GXTaGridDimensions(box, config, columns, rows);
  EXPECT_EQ(columns, 11);
  EXPECT_EQ(rows, 11);

  EXPECT_EQ(cost, estimate.cost);
  EXPECT_GE(cost, 0);
  EXPECT_EQ(estimate.usedCentroid, 0);
  EXPECT_EQ(estimate.timingAdvanceRadius, 550);
  EXPECT_EQ(estimate.timingAdvanceUsed, 1);
  EXPECT_EQ(estimate.reserved, -1);
  // 1.5 times the TA radius: 1.5 x 550.
  EXPECT_EQ(estimate.uncertainty, 825);
  EXPECT_EQ(estimate.time, 5000u);
  // The result is a grid point: -550 + 100 i, never 550.
  const GXVector3d<double> enu = resultEnu();
  for (double v : {enu.x, enu.y}) {
    const double i = (v + 550) / 100;
    // The tolerance absorbs the round trip through latitude and longitude.
    EXPECT_NEAR(i, std::round(i), 1e-4) << v;
    EXPECT_GE(std::round(i), 0);
    EXPECT_LE(std::round(i), 10);
  }
  EXPECT_EQ(state.timingAdvance, 1);
  EXPECT_EQ(state.time, 5000u);
  // The remembered position is that of the cell that supplied the TA, here the first.
  EXPECT_EQ(state.position.latitude, set.cells[0].position.latitude);
}

TEST_F(GXTaEstimatorTest, TheRememberedTimingAdvanceExpires) {
  state.timingAdvance = 2;
  state.time = 1000;
  state.position = GXGeodesyEnuToLla({500, 0, 0}, kReference);
  addCell(0, 0, -60, -1);
  addCell(300, 0, -70, -1);

  // The age limit is inclusive: 1500 still uses the remembered TA, 1501 does not.
  set.time = 1000 + 1500;  // 100 x the memory of 15
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.timingAdvanceUsed, 2);
  EXPECT_EQ(estimate.timingAdvanceRadius, 1100);
  EXPECT_EQ(state.time, 1000u);  // only a measured TA is remembered

  set.time = 1000 + 1501;
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.timingAdvanceUsed, -1);
  EXPECT_EQ(estimate.timingAdvanceRadius, -1);
  // The box of the weakest strength, -70 dBm.
  EXPECT_NEAR(estimate.uncertainty, 1.5 * GXTaQuadraticModelDistance(config, -70), 1e-9);

  set.time = 999;  // before the state's time: unsigned, so far in the past
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.timingAdvanceUsed, -1);
}

TEST_F(GXTaEstimatorTest, ModeZeroIsTheWeightedCentroid) {
  config.mode = 0;
  addCell(0, 0, -60, 1);
  addCell(1000, 0, -60, -1);
  // Marker values: the centroid mode must leave both TA outputs as it found them.
  estimate.timingAdvanceRadius = 77;
  estimate.timingAdvanceUsed = 77;
  EXPECT_EQ(GXTaEstimatePosition(set, estimate, state, config), 0);
  EXPECT_EQ(estimate.usedCentroid, 1);
  EXPECT_EQ(estimate.uncertainty, 0);
  EXPECT_EQ(estimate.timingAdvanceRadius, 77);
  EXPECT_EQ(estimate.timingAdvanceUsed, 77);
  EXPECT_NEAR(resultEnu().x, 500, 1e-3);
  EXPECT_NEAR(resultEnu().y, 0, 1e-3);
  // The first cell has a measured TA of 1, yet this mode does not store it in the state.
  EXPECT_EQ(state.timingAdvance, -1);
}

TEST_F(GXTaEstimatorTest, SpreadTestAndMergingOfCellsAtOnePosition) {
  // A cell whose two positions lie 20 km or more apart takes no part.
  addCell(0, 0, -50, -1, 20000.5);
  addCell(800, 0, -70, -1, 19999.5);
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.usedCentroid, 1);
  EXPECT_NEAR(resultEnu().x, 800, 1e-3);

  // A stronger second cell at the same position replaces the first...
  set = {};
  addCell(100, 0, -80, -1);
  addCell(100, 0, -60, -1);
  GXTaEstimatePosition(set, estimate, state, config);
  // One entry left after merging means the centroid is used; two entries would go to the grid
  // search, so the flag shows whether the cells merged.
  EXPECT_EQ(estimate.usedCentroid, 1);
  // ...a weaker one, or one with a worse TA, becomes an entry of its own.
  for (auto [strength, ta1, ta2] : {std::tuple{-90.0, -1, -1}, std::tuple{-60.0, 2, 3}}) {
    set = {};
    addCell(100, 0, -80, ta1);
    addCell(100, 0, strength, ta2);
    GXTaEstimatePosition(set, estimate, state, config);
    EXPECT_EQ(estimate.usedCentroid, 0) << strength;
  }
}

TEST_F(GXTaEstimatorTest, UndefinedInputGivesNoEstimate) {
  GXTaEstimate untouched;
  untouched.latitude = 12;
  for (int32_t count : {0, 21, -1}) {
    set.count = count;
    // Clears what the previous pass wrote, so the checks below concern this call alone.
    estimate = untouched;
    EXPECT_EQ(GXTaEstimatePosition(set, estimate, state, config), -1);
    EXPECT_EQ(estimate.uncertainty, -1);
    EXPECT_EQ(estimate.latitude, 12);
  }
  set = {};
  // The sole cell fails the 20 km spread test, which leaves nothing to estimate from, just like an
  // empty set.
  addCell(0, 0, -60, -1, 25000);
  estimate = untouched;
  EXPECT_EQ(GXTaEstimatePosition(set, estimate, state, config), -1);
  EXPECT_EQ(estimate.uncertainty, -1);
}

TEST_F(GXTaEstimatorTest, GridsTooLargeOrWithoutAStepFallBackToTheCentroid) {
  addCell(0, 0, -60, 5000);  // a box of 2750 km: 55000 x 55000 points
  addCell(1000, 0, -60, -1);
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.usedCentroid, 1);
  EXPECT_EQ(estimate.cost, 0);
  // The uncertainty still comes from the TA radius although the position is the centroid.
  EXPECT_EQ(estimate.uncertainty, 5000 * 550 * 1.5);
  EXPECT_NEAR(resultEnu().x, 500, 1e-3);

  set = {};
  addCell(0, 0, -60, 1);
  addCell(1000, 0, -60, -1);
  for (double step : {0.0, -100.0}) {
    config.gridStep = step;
    GXTaEstimatePosition(set, estimate, state, config);
    EXPECT_EQ(estimate.usedCentroid, 1) << step;
  }
  // Drops the step of -100 left by the loop; otherwise the centroid would be chosen for that
  // reason again.
  config = {};
  // The centroid is at 500 m east, while the nearest grid point is at 450 east and 50 north or
  // south, about 71 m away and well over the limit of 1.
  config.maxDistanceFromCentroid = 1;  // the grid point lies farther
  GXTaEstimatePosition(set, estimate, state, config);
  EXPECT_EQ(estimate.usedCentroid, 1);
  EXPECT_GE(estimate.cost, 0);
}

TEST_F(GXTaEstimatorTest, PathLossModels) {
  // Below the parabola's minimum (about -104 dBm) there is no root.
  EXPECT_EQ(GXTaQuadraticModelDistance(config, -110), 8600);
  for (double strength : {-100.0, -80.0, -60.0}) {
    // The models add 0.01 m to the distance, which keeps zero distance finite. The inverse returns
    // the sum, so 0.01 is taken off before going forward again, and measured reports the plain
    // distance.
    const double d = GXTaQuadraticModelDistance(config, strength);
    double measured = 0;
    EXPECT_NEAR(GXTaQuadraticModelRssi(config, measured, {0, 0}, {d - 0.01, 0}), strength, 1e-6);
    EXPECT_NEAR(measured, d - 0.01, 1e-9);
  }
  // The quadratic model's log distance is clamped below its vertex.
  double far = 0;
  // The logarithm of 1e6 is 6, so the expected value uses the cap of 3.93 in its place.
  EXPECT_EQ(GXTaQuadraticModelRssi(config, far, {0, 0}, {1e6, 0}),
            config.quadraticA0 + config.quadraticA1 * 3.93 + config.quadraticA2 * 3.93 * 3.93);

  const double d = GXTaLogDistanceModelDistance(config, -40);
  EXPECT_NEAR(GXTaLogDistanceModelRssi(config, {0, 0}, {d - 0.01, 0}, 3, 0.5), -40, 1e-9);
  double measured = 0;
  EXPECT_NEAR(GXTaPowerLawModelPower(config, measured, {0, 0}, {3, 4}, 2, 50), 50 / (5.01 * 5.01), 1e-12);
  EXPECT_EQ(measured, 5);

  const std::vector<GXTaEntry> entries{{0, 0, -60, -1, 3, 1e-3}, {100, 0, -70, -1, 3, 1e-3}};
  // The point (50, 0) is halfway between the entries, so one modelled value serves both: -30 - 30
  // x log10(50.01), about -80.97 dBm.
  const double exact = 10 * std::log10(1e-3) - 30 * std::log10(50.01);
  EXPECT_NEAR(GXTaLogDistanceMeanSquaredError(entries, config, 50, 0),
              ((-60 - exact) * (-60 - exact) + (-70 - exact) * (-70 - exact)) / 2, 1e-9);
  // This cost compares linear power, not decibels: -60 becomes 1e-6 and -70 becomes 1e-7. Squares
  // are near 1e-12, hence the tiny tolerance.
  const double modelled = 1e-3 / std::pow(50.01, 3);
  EXPECT_NEAR(GXTaPowerLawGridCost(entries, config, 50, 0),
              (std::pow(1e-6 - modelled, 2) + std::pow(1e-7 - modelled, 2)) / 2, 1e-24);
  EXPECT_EQ(GXTaLogDistanceSpread({0, 0}, {}, {}), 0);
  const std::vector<double> variances{0};
  const std::vector<GXTaEntry> one{{10, 0, -60, -1, 3, 1e-3}};  // modelled -60 dBm exactly at 10 m
  // The model gives -30 - 30 x log10(10) = -60, so the residual is zero, and a variance of zero
  // must still yield 1.
  EXPECT_NEAR(GXTaLogDistanceSpread({0, 0}, one, variances), 1, 1e-12);

  const double a[] = {1, 2, 3}, b[] = {4, 6, 3};
  // The differences are 3, 4 and 0: the root of 9 + 16 is 5, and their mean below is 7 / 3.
  EXPECT_EQ(GXTaVectorDistance(a, b), 5);
  EXPECT_EQ(GXTaVectorDistance({}, {}), 0);
  EXPECT_NEAR(GXTaMeanAbsoluteDifference(a, b), 7.0 / 3, 1e-15);
}

}  // namespace

#include "geofixd/Daemon/Providers/Location/GXAnchorTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The table is process-wide: every test starts by ageing out what an
// earlier test left.
class GXAnchorTableTest : public ::testing::Test {
 protected:
  void SetUp() override { GXAnchorTableUpdate(nullptr, 0, 1'000'000'000'000); }

  static void update(std::initializer_list<GXAnchorMeasurement> measurements, int64_t now) {
    GXAnchorTableUpdate(measurements.begin(), static_cast<int32_t>(measurements.size()), now);
  }
};

TEST_F(GXAnchorTableTest, AnchorsAgeFromTheMeasurementThatLastRaisedThem) {
  update({{37.0, -122.0, -80}, {37.1, -122.0, -80}}, 100);
  update({{37.0, -122.0, -90}, {37.1, -122.0, -70}}, 105);  // the first is weaker: kept as it was
  ASSERT_EQ(GXAnchorTableCount(), 2);
  EXPECT_EQ(GXAnchorTableEntry(0).signalStrength, -80);
  EXPECT_EQ(GXAnchorTableEntry(0).time, 100);
  EXPECT_EQ(GXAnchorTableEntry(1).signalStrength, -70);
  EXPECT_EQ(GXAnchorTableEntry(1).time, 105);

  update({}, 110);  // 10 s is not yet too old
  EXPECT_EQ(GXAnchorTableCount(), 2);
  update({{37.0, -122.0, -95}}, 111);  // aged out first, so it enters anew
  ASSERT_EQ(GXAnchorTableCount(), 2);
  EXPECT_EQ(GXAnchorTableEntry(0).latitude, 37.1f);
  EXPECT_EQ(GXAnchorTableEntry(1).latitude, 37.0f);
  EXPECT_EQ(GXAnchorTableEntry(1).signalStrength, -95);
  EXPECT_EQ(GXAnchorTableEntry(1).time, 111);
}

TEST_F(GXAnchorTableTest, AFullTableReplacesTheLastOfTheWeakest) {
  const int32_t strengths[10] = {-80, -90, -70, -90, -85, -75, -72, -71, -73, -74};
  for (int i = 0; i < 10; ++i) update({{40.0 + i * 0.01, 8.0, strengths[i]}}, 200);
  ASSERT_EQ(GXAnchorTableCount(), 10);

  update({{41.0, 8.0, -95}}, 201);  // weaker than every anchor: dropped
  EXPECT_EQ(GXAnchorTableEntry(3).latitude, 40.03f);
  update({{41.0, 8.0, -90}}, 201);  // as weak as the weakest: the last of them goes
  EXPECT_EQ(GXAnchorTableEntry(1).latitude, 40.01f);
  EXPECT_EQ(GXAnchorTableEntry(3).latitude, 41.0f);
  EXPECT_EQ(GXAnchorTableCount(), 10);
}

TEST_F(GXAnchorTableTest, EstimatesWithoutAndWithAnchors) {
  double latitude = 1, longitude = 1, accuracy = 0;
  EXPECT_EQ(GXAnchorTableEstimate(latitude, longitude, accuracy, 0), -1);
  EXPECT_EQ(accuracy, 5000);

  // One anchor after a gap: the anchor itself, the spread untouched.
  update({{47.5, 8.25, -70}}, 300);
  const float sigma = GXAnchorTableSigma();
  EXPECT_EQ(GXAnchorTableEstimate(latitude, longitude, accuracy, 11), 0);
  EXPECT_EQ(latitude, 47.5);
  EXPECT_EQ(longitude, 8.25);
  EXPECT_EQ(accuracy, 5000);
  EXPECT_EQ(GXAnchorTableSigma(), sigma);

  // Three anchors a few hundred metres apart: an estimate among them with an
  // accuracy of twice the new spread.
  update({{47.502, 8.25, -75}, {47.5, 8.253, -78}}, 301);
  ASSERT_EQ(GXAnchorTableEstimate(latitude, longitude, accuracy, 11), 0);
  EXPECT_NEAR(latitude, 47.501, 0.005);
  EXPECT_NEAR(longitude, 8.2515, 0.005);
  EXPECT_FLOAT_EQ(static_cast<float>(accuracy), 2 * GXAnchorTableSigma());
  EXPECT_GT(GXAnchorTableSigma(), 0);
  EXPECT_LE(GXAnchorTableSigma(), 1000);
  // The next one starts from it.
  double again = 0;
  ASSERT_EQ(GXAnchorTableEstimate(again, longitude, accuracy, 1), 0);
  EXPECT_NEAR(again, latitude, 0.005);
}

// Degrees east from b to a, the short way round.
double eastOf(double a, double b) { return std::remainder(a - b, 360.0); }

// Anchors on both sides of the 180th meridian lie a few hundred metres apart,
// not once round the globe: the estimate is among them, with a longitude
// within [-180, 180], and an estimate from the last one on the other side
// follows the anchors across.
TEST_F(GXAnchorTableTest, AnchorsAcrossTheAntimeridian) {
  update({{10.0, 179.998, -70}, {10.0, -179.998, -72}}, 400);
  double latitude = 0, longitude = 0, accuracy = 0;
  ASSERT_EQ(GXAnchorTableEstimate(latitude, longitude, accuracy, 11), 0);
  EXPECT_NEAR(latitude, 10.0, 0.01);
  EXPECT_LE(std::fabs(longitude), 180.0);
  EXPECT_NEAR(eastOf(longitude, 180.0), 0, 0.01);

  // Anchors 1 km east of 180 once those have aged out, the strongest given
  // a different position than the last estimate's side.
  update({{10.0, -179.995, -60}, {10.002, -179.995, -66}, {9.998, -179.995, -66}}, 420);
  ASSERT_EQ(GXAnchorTableCount(), 3);
  ASSERT_EQ(GXAnchorTableEstimate(latitude, longitude, accuracy, 5), 0);
  EXPECT_NEAR(latitude, 10.0, 0.01);
  EXPECT_LE(std::fabs(longitude), 180.0);
  EXPECT_NEAR(eastOf(longitude, -179.995), 0, 0.004);
}

TEST(GXAnchorTableSigmaTest, SpreadRuleAtAndAboveTheThreshold) {
  EXPECT_EQ(GXAnchorTableSigmaForLikelihood(0.f), 1000.f);
  EXPECT_EQ(GXAnchorTableSigmaForLikelihood(3.0543025f), 1000.f);
  EXPECT_NEAR(GXAnchorTableSigmaForLikelihood(std::nextafter(3.0543025f, 4.f)), 1000.f, 0.01f);
  EXPECT_NEAR(GXAnchorTableSigmaForLikelihood(10.f), 2500 * std::exp(-3.0), 0.01);
  EXPECT_LT(GXAnchorTableSigmaForLikelihood(20.f), GXAnchorTableSigmaForLikelihood(10.f));
}

}  // namespace

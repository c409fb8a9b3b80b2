#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/GXDistanceCalc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr double kA = 6378137.0;
constexpr double kDegToRad = 0.017453292519943295;

GXTypeLocation fix(double lat, double lon, double alt = 0, double vacc = -1) {
  GXTypeLocation l{};
  l.coordinate = {lat, lon};
  l.altitude = alt;
  l.verticalAccuracy = vacc;
  return l;
}

TEST(GXDistanceCalcTest, KnownDistances) {
  // One degree of longitude on the equator, both by the local approximation
  // and by Vincenty's formula.
  EXPECT_NEAR(GXDistanceCalc::distanceBetween(0, 0, 0, 1), 111319.49, 0.01);
  EXPECT_NEAR(GXDistanceCalc::vincentyDistance(0, 0, 0, 1), kA * kDegToRad, 0.005);
  // Antipodal points on the equator.
  EXPECT_DOUBLE_EQ(GXDistanceCalc::vincentyDistance(0, 0, 0, 180), 20037508.342789244);
  EXPECT_DOUBLE_EQ(GXDistanceCalc::vincentyDistance(0, 10, 0, -170), 20037508.342789244);
  // Beyond two degrees the answer is Vincenty's: 3 degrees of latitude.
  EXPECT_DOUBLE_EQ(GXDistanceCalc::distanceBetween(0, 0, 3, 0), GXDistanceCalc::vincentyDistance(0, 0, 3, 0));
  // The meridian arc from the equator to 3 degrees (numeric integral of M).
  EXPECT_NEAR(GXDistanceCalc::vincentyDistance(0, 0, 3, 0), 331725.8699, 0.001);
  // Coincident points fall back to the spherical formula.
  EXPECT_EQ(GXDistanceCalc::vincentyDistance(0, 0, 0, 0), 0);
  // Pole to pole: nearly the meridian length (20003931.46 m); the nudge
  // takes 0.0001 degrees (about 11 m) off.
  EXPECT_NEAR(GXDistanceCalc::vincentyDistance(90, 0, -90, 0), 20003931.46 - 11.17, 0.05);
  // Out-of-range latitudes.
  EXPECT_EQ(GXDistanceCalc::vincentyDistance(91, 0, 0, 0), 0);
  EXPECT_EQ(GXDistanceCalc::vincentyDistance(0, 0, -91, 0), 0);
  // A published geodesic: Flinders Peak to Buninyong.
  EXPECT_NEAR(GXDistanceCalc::vincentyDistance(-37.95103341666667, 144.42486788888889, -37.65282113888889,
                                               143.92649552777777),
              54972.271, 0.01);
}

TEST(GXDistanceCalcTest, LongitudeDifferenceTakesTheShortWayRound) {
  // 179 to -179 is two degrees (near), not 358 degrees.
  EXPECT_NEAR(GXDistanceCalc::distanceBetween(0, 179, 0, -179), 2 * 111319.49, 0.05);
  EXPECT_NEAR(GXDistanceCalc::sphericalDistance(0, 179, 0, -179), 6378160.0 * 2 * kDegToRad, 0.01);
  GXDistanceCalc calc;
  EXPECT_NEAR(calc.calculateHorizontalDistance(0, -179.5, 0, 179.5, 0), 111319.49, 0.01);
}

TEST(GXDistanceCalcTest, DistanceOfRecordsBoundsTheReferenceAltitude) {
  GXDistanceCalc calc;
  {
    GXLogCapture log;
    double d = calc.calculateDistance(fix(0, 0, 5000, 0), fix(0, 0.01, 9000, -1));
    EXPECT_NEAR(d, 0.01 * kDegToRad * kA, 1e-6);  // altitudes do not count: h = 0
    EXPECT_THAT(log.text(), Not(HasSubstr("refAlt")));
  }
  {
    GXLogCapture log;
    double d = calc.calculateDistance(fix(0, 0, -600, 5), fix(0, 0.01, -500, 5));
    EXPECT_NEAR(d, 0.01 * kDegToRad * (kA - 450), 1e-6);
    EXPECT_THAT(log.text(), HasSubstr("refAlt < -450.0,refAlt,-550.0,using the min"));
  }
  {
    GXLogCapture log;
    calc.calculateDistance(fix(0, 0, 2e6, 5), fix(0, 0.01));
    EXPECT_THAT(log.text(), HasSubstr("refAlt > 1000000.0,refAlt,2000000.0,using the max"));
  }
  // Only one altitude counts: it is the reference.
  EXPECT_NEAR(calc.calculateDistance(fix(0, 0, 1000, 3), fix(0, 0.01, 0, -1)), 0.01 * kDegToRad * (kA + 1000), 1e-6);
  EXPECT_NEAR(calc.calculateDistanceTo(fix(0, 0, 1000, 3), 0, 0.01), 0.01 * kDegToRad * (kA + 1000), 1e-6);
  // Far apart: Vincenty.
  EXPECT_DOUBLE_EQ(calc.calculateDistance(fix(0, 0), fix(10, 10)), GXDistanceCalc::vincentyDistance(0, 0, 10, 10));
}

TEST(GXDistanceCalcTest, LocalOffsets) {
  GXDistanceCalc calc;
  double dN = 7, dE = 8, dU = 9;
  EXPECT_FALSE(calc.calc_dNdEdU(10, 0, 0, 12.5, 0, 0, dN, dE, dU));
  EXPECT_EQ(dN, 7);
  EXPECT_EQ(dE, 8);
  EXPECT_EQ(dU, 9);
  double across = 1, along = 1;
  calc.latLonToRotatedOffset(10, 0, 0, 0, 12.5, 0, across, along);
  EXPECT_EQ(across, 0);
  EXPECT_EQ(along, 0);

  ASSERT_TRUE(calc.calc_dNdEdU(45, 7, 100, 45.001, 7.001, 130, dN, dE, dU));
  EXPECT_NEAR(calc.referenceLatitude(), 45.0005, 1e-12);
  EXPECT_GT(dN, 0);
  EXPECT_GT(dE, 0);
  EXPECT_EQ(dU, 30);
  EXPECT_NEAR(calc.calculateDistance3d(45, 7, 100, 45.001, 7.001, 130), std::sqrt(dN * dN + dE * dE + 900), 1e-6);

  // A point due north, rotated by 90 degrees, lies to the left.
  calc.latLonToRotatedOffset(45, 7, 0, 90, 45.001, 7, across, along);
  EXPECT_NEAR(along, 0, 1e-6);
  EXPECT_LT(across, -100);
}

TEST(GXDistanceCalcTest, ScalesAndTheReferenceCache) {
  GXDistanceCalc calc;
  double north = 0, east = 0;
  ASSERT_TRUE(calc.calc_dNdE(90, 0, north, east));
  EXPECT_EQ(east, 10);

  GXDistanceCalc fresh;
  fresh.reset();
  {
    GXLogCapture log;
    north = east = 3;
    EXPECT_FALSE(fresh.calc_dNdE(91, 0, north, east));
    EXPECT_EQ(north, 3);
    EXPECT_THAT(log.text(), HasSubstr("latitude,91.0000000,is out of bounds"));
  }
  // A latitude off the globe is refused even within the tolerance of the
  // cached reference; a NaN one is never within it.
  for (const double bad : {double{NAN}, 90.001, -90.001}) {
    GXLogCapture log;
    GXDistanceCalc near90;
    ASSERT_TRUE(near90.calc_dNdE(bad > 0 ? 89.999 : -89.999, 0, north, east));
    north = east = 3;
    EXPECT_FALSE(near90.calc_dNdE(bad, 0, north, east)) << bad;
    EXPECT_EQ(north, 3);
    ASSERT_TRUE(near90.calc_dNdE(30, 0, north, east));
    EXPECT_FALSE(near90.calc_dNdE(NAN, 0, north, east));
  }
  // After reset the equator is set afresh (the radii were cleared).
  EXPECT_EQ(fresh.meridianRadius(), 0);
  ASSERT_TRUE(fresh.calc_dNdE(0, 0, north, east));
  EXPECT_DOUBLE_EQ(north, 6335439.3272928195);
  EXPECT_DOUBLE_EQ(east, kA);

  // Moves within 0.005 degrees keep the reference; farther ones move it.
  ASSERT_TRUE(calc.calc_dNdE(30, 0, north, east));
  EXPECT_EQ(calc.referenceLatitude(), 30);
  ASSERT_TRUE(calc.calc_dNdE(30.004, 0, north, east));
  EXPECT_EQ(calc.referenceLatitude(), 30);
  ASSERT_TRUE(calc.calc_dNdE(30.006, 100, north, east));
  EXPECT_EQ(calc.referenceLatitude(), 30.006);
  double w = 1 - 0.00669437999014132 * std::pow(std::sin(30.006 * kDegToRad), 2);
  EXPECT_NEAR(north, 100 + 6335439.3272928195 / (w * std::sqrt(w)), 1e-6);
}

TEST(GXDistanceCalcTest, AcrossTrack) {
  GXDistanceCalc calc;
  double lat = 0, lon = 0;
  ASSERT_TRUE(calc.calculateNewPosUsingAcrossTrack(0, 0, 0, 0, 10, lat, lon));
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lon * kDegToRad * kA, 10, 1e-6);
  ASSERT_TRUE(calc.calculateNewPosUsingAcrossTrack(0, 0, 0, 0, -10, lat, lon));
  EXPECT_NEAR(lon * kDegToRad * kA, -10, 1e-6);
  lat = lon = 5;
  EXPECT_FALSE(calc.calculateNewPosUsingAcrossTrack(0, 0, 0, -1, 10, lat, lon));
  EXPECT_FALSE(calc.calculateNewPosUsingAcrossTrack(0, 0, 0, 0, 60000, lat, lon));
  EXPECT_EQ(lat, 5);
  EXPECT_EQ(lon, 5);
}

TEST(GXDistanceCalcTest, ProjectAlongCourse) {
  GXDistanceCalc calc;
  double lat = 0, lon = 0;
  calc.projectAlongCourse(lat, lon, 0, 0, 0, 10, 10, 90);  // 100 m east
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lon * kDegToRad * kA, 100, 1e-6);

  // Across the pole: reflected below 90, turned by 180.
  calc.projectAlongCourse(lat, lon, 89.9999, 10, 0, 1, 100, 0);
  EXPECT_LT(lat, 90);
  EXPECT_GT(lat, 89.999);
  EXPECT_NEAR(lon, -170, 1e-9);

  // Nothing to move: the input position.
  const struct {
    double lat, t, v, course;
  } still[] = {{90, 1, 1, 0}, {10, 0, 1, 0}, {10, 1, 0, 0}, {10, 1, 1, -1}};
  for (const auto& c : still) {
    calc.projectAlongCourse(lat, lon, c.lat, 20, 0, c.t, c.v, c.course);
    EXPECT_EQ(lat, c.lat);
    EXPECT_EQ(lon, 20);
  }
}

// A position without a latitude (NaN) gives no answer itself, and must not
// leave its reference in the cache: every later position near the cached one
// would be measured with NaN radii from then on.
TEST(GXDistanceCalcTest, ANotANumberLatitudeDoesNotStayInTheCache) {
  double outLat = 0, outLon = 0, dN = 0, dE = 0, dU = 0, north = 0, east = 0;
  const struct {
    const char* name;
    void (*run)(GXDistanceCalc&, double&, double&);
  } poisons[] = {
      {"calc_dNdEdU",
       [](GXDistanceCalc& c, double& a, double& b) {
         double u = 0;
         c.calc_dNdEdU(NAN, 0, 0, NAN, 0.01, 0, a, b, u);
       }},
      {"calculateHorizontalDistance",
       [](GXDistanceCalc& c, double&, double&) { c.calculateHorizontalDistance(NAN, 0, 0, 0.01, 0); }},
      {"calculateNewPosUsingAcrossTrack",
       [](GXDistanceCalc& c, double& a, double& b) { c.calculateNewPosUsingAcrossTrack(NAN, 0, 0, 0, 10, a, b); }},
      {"projectAlongCourse",
       [](GXDistanceCalc& c, double& a, double& b) { c.projectAlongCourse(a, b, NAN, 0, 0, 10, 10, 90); }},
  };
  for (const auto& poison : poisons) {
    SCOPED_TRACE(poison.name);
    GXDistanceCalc calc;
    poison.run(calc, outLat, outLon);
    EXPECT_NEAR(calc.calculateHorizontalDistance(0, 0, 0, 0.01, 0), 0.01 * kDegToRad * kA, 1e-6);
    poison.run(calc, outLat, outLon);
    ASSERT_TRUE(calc.calc_dNdEdU(0, 0, 0, 0, 0.01, 0, dN, dE, dU));
    EXPECT_NEAR(dE, 0.01 * kDegToRad * kA, 1e-6);
    poison.run(calc, outLat, outLon);
    ASSERT_TRUE(calc.calc_dNdE(0, 0, north, east));
    EXPECT_DOUBLE_EQ(east, kA);
    poison.run(calc, outLat, outLon);
    calc.projectAlongCourse(outLat, outLon, 0, 0, 0, 10, 10, 90);
    EXPECT_NEAR(outLon * kDegToRad * kA, 100, 1e-6);
    poison.run(calc, outLat, outLon);
    ASSERT_TRUE(calc.calculateNewPosUsingAcrossTrack(0, 0, 0, 0, 10, outLat, outLon));
    EXPECT_NEAR(outLon * kDegToRad * kA, 10, 1e-6);
  }
}

// Near a pole a few metres east span many turns of longitude: the position
// must still come back as a longitude of (-180, 180], the same place.
TEST(GXDistanceCalcTest, ProjectAlongCourseNearAPoleGivesAValidLongitude) {
  const struct {
    double lat, lon, t, v, course;
  } cases[] = {
      {89.9999999, 10, 1, 100, 90},    // hundreds of thousands of degrees east
      {89.99, 10, 1, 100000, 90},      // thousands of degrees
      {-89.9999999, -10, 1, 100, 270},  // west near the south pole
      {89.9999999, 179, 1, 100, 45},
  };
  for (const auto& c : cases) {
    GXDistanceCalc calc;
    double lat = 0, lon = 0;
    calc.projectAlongCourse(lat, lon, c.lat, c.lon, 0, c.t, c.v, c.course);
    EXPECT_TRUE(lat >= -90 && lat <= 90) << c.lat << " " << lat;
    EXPECT_TRUE(lon > -180 && lon <= 180) << c.lat << " " << c.course << " " << lon;
  }
}

TEST(GXDistanceCalcTest, Bounds) {
  EXPECT_EQ(GXDistanceCalc::boundLatitude(100), 80);
  EXPECT_EQ(GXDistanceCalc::boundLatitude(-95), -85);
  EXPECT_EQ(GXDistanceCalc::boundLongitude(540), 180);
  EXPECT_EQ(GXDistanceCalc::boundLongitude(-190), 170);
  EXPECT_EQ(GXDistanceCalc::boundLongitude(-180), -180);
  GXLogCapture log;
  EXPECT_EQ(GXDistanceCalc::boundLongitude(1000000), 1000000 - 20 * 360.0);
  EXPECT_EQ(GXDistanceCalc::boundLatitude(300), -60);
  EXPECT_EQ(GXDistanceCalc::boundLatitude(500), 140);
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("longitude,992800.0000000,is out of bounds"));
  EXPECT_THAT(text, HasSubstr("latitude,140.0000000,is out of bounds"));
}

}  // namespace

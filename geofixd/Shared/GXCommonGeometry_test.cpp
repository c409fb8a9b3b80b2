/*
 * Checks the shared geometry, location-record and text helpers against worked values and against
 * properties such as round trips and circles lying inside their boxes. Many tests walk a local
 * table of cases and stream the input into the failure message, so a new case is usually one more
 * table row. Results that are table values, copies or whole degrees are compared exactly, while
 * computed ones get a tolerance. Outputs are often preset to a marker value to show whether a call
 * wrote them. There is no fixture; the one object shared behind the helpers is the calculator used
 * by the course projection.
 */
#include "geofixd/Shared/GXCommonGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "geofixd/Shared/GXDistanceCalc.h"

namespace {

// Multiplied by the sphere's radius of 6378137 m this gives the length of one degree of arc, about
// 111319.49 m, which several tests use as a distance.
constexpr double kDegToRad = 0.017453292519943295;

TEST(GXCommonGeometryTest, Angles) {
  // The larger arc has to be folded back: 10 and 350 are 340 apart the long way, so the answer is
  // 360 - 340 = 20. Whole degrees are exact in a double, which allows EXPECT_EQ.
  const struct {
    double a, b, difference;
  } differences[] = {{10, 350, 20}, {350, 10, 20}, {90, 270, 180}, {0, 0, 0}, {100, 20, 80}, {181, 359, 178}};
  for (const auto& c : differences) {
    EXPECT_EQ(GXCommonAngleDifference(c.a, c.b), c.difference) << c.a << " " << c.b;
  }
  // The last row fixes that only a single turn is added: 10 - 730 = -720 becomes -360 and stays
  // outside [0, 360). Callers must pass operands whose sum is at most one turn out of range.
  const struct {
    double a, b, sum;
  } sums[] = {{350, 20, 10}, {10, -20, 350}, {180, 180, 0}, {10, 20, 30}, {10, -730, -360}};
  for (const auto& c : sums) EXPECT_EQ(GXCommonAddAngle(c.a, c.b), c.sum) << c.a << " " << c.b;

  EXPECT_DOUBLE_EQ(GXCommonDegreesToRadians(180), M_PI);
  EXPECT_DOUBLE_EQ(GXCommonRadiansToDegrees(M_PI), 180);
  EXPECT_TRUE(GXCommonIsNullIsland(0.5e-7, -0.5e-7));
  // The bound is strict, so one coordinate at exactly 1e-7 is enough to make the answer false.
  EXPECT_FALSE(GXCommonIsNullIsland(1e-7, 0));
}

TEST(GXCommonGeometryTest, CoordinateChecksAndScales) {
  // The limits themselves are valid positions, unlike the altitude limits below, which are
  // excluded.
  EXPECT_TRUE(GXCommonIsValidLatLon(90, -180));
  EXPECT_FALSE(GXCommonIsValidLatLon(90.0001, 0));
  EXPECT_FALSE(GXCommonIsValidLatLon(0, 180.0001));
  EXPECT_FALSE(GXCommonIsValidLatLon(NAN, 0));
  EXPECT_FALSE(GXCommonIsValidAltitude(-500));
  EXPECT_TRUE(GXCommonIsValidAltitude(-499.9));
  EXPECT_FALSE(GXCommonIsValidAltitude(1000000));

  EXPECT_NEAR(GXCommonMetersPerDegreeLongitude(0), 111319.49, 0.01);
  // On the ellipsoid a degree of latitude is shorter at the equator than at the pole, so the two
  // latitude values differ by about 1120 m. A spherical formula would give the same length for
  // both.
  EXPECT_NEAR(GXCommonMetersPerDegreeLatitude(0), 110574.28, 0.01);
  EXPECT_NEAR(GXCommonMetersPerDegreeLatitude(90), 111693.98, 0.01);
  // The cosine of 90 degrees does not come out as exactly zero in floating point, hence a
  // tolerance.
  EXPECT_NEAR(GXCommonMetersPerDegreeLongitude(90), 0, 1e-9);

  // Flat bearing from point 2 towards point 1.
  EXPECT_NEAR(GXCommonBearingBetween(1, 0, 0, 0), 0, 1e-12);
  EXPECT_NEAR(GXCommonBearingBetween(0, 1, 0, 0), 90, 1e-12);
  EXPECT_NEAR(GXCommonBearingBetween(-1, 0, 0, 0), 180, 1e-12);
  EXPECT_NEAR(GXCommonBearingBetween(0, -1, 0, 0), 270, 1e-12);
}

TEST(GXCommonGeometryTest, GridSnapping) {
  double lat = 37.33182, lon = -122.03118;
  GXCommonSnapToGrid(lat, lon, 100);
  // Repeats the helper's arithmetic: metres per degree are truncated to a whole number before the
  // division, giving a step of about 0.0009 degrees here. Leaving out the truncation would shift
  // the grid lines.
  double step = 100.0 / std::trunc(GXCommonMetersPerDegreeLatitude(37.33182));
  EXPECT_DOUBLE_EQ(lat, step * std::floor(37.33182 / step));
  // Uses the latitude already snapped, not the original one. All positions in a row of cells then
  // share one longitude step, and their columns line up.
  double step2 = 100.0 / std::trunc(GXCommonMetersPerDegreeLongitude(lat));
  // Rounding down moves a negative longitude further west; truncation towards zero would move it
  // east and off the south-west corner.
  EXPECT_DOUBLE_EQ(lon, step2 * std::floor(-122.03118 / step2));
  EXPECT_LE(lat, 37.33182);
  EXPECT_LE(lon, -122.03118);
  // Snapping is idempotent up to rounding, and neighbours share a cell.
  double lat2 = 37.33183, lon2 = -122.03119;
  // The second position is only 0.00001 degrees away on each axis, about a metre against a cell of
  // 100 m.
  GXCommonSnapToGrid(lat2, lon2, 100);
  EXPECT_DOUBLE_EQ(lat2, lat);
  EXPECT_DOUBLE_EQ(lon2, lon);
}

TEST(GXCommonGeometryTest, DestinationAndBoxes) {
  double lat = 0, lon = 0;
  GXCommonDestinationPoint(lat, lon, 0, 0, 90, 6378137.0 * kDegToRad);
  EXPECT_NEAR(lat, 0, 1e-12);
  EXPECT_NEAR(lon, 1, 1e-12);
  GXCommonDestinationPoint(lat, lon, 0, 179.5, 90, 6378137.0 * kDegToRad);
  EXPECT_NEAR(lon, 180.5, 1e-9);  // not wrapped

  double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
  // The radius spans one degree of arc, so the latitudes are 10 - 1 and 10 + 1. The half-width in
  // longitude is asin(sin 1 / cos 10), about 1.015 degrees.
  GXCommonBoundingBoxForRadius(&minLat, &minLon, &maxLat, &maxLon, 10, 20, 6378137.0 * kDegToRad);
  EXPECT_NEAR(maxLat, 11, 1e-9);
  EXPECT_NEAR(minLat, 9, 1e-9);
  EXPECT_GT(maxLon - 20, 1.0);  // longitude degrees are shorter away from the equator
  EXPECT_NEAR(maxLon - 20, 20 - minLon, 1e-12);
  double untouched = 42;
  // A single null output must stop the call before it writes anything, so the marker 42 survives.
  GXCommonBoundingBoxForRadius(&untouched, &minLon, &maxLat, nullptr, 10, 20, 1000);
  EXPECT_EQ(untouched, 42);

  // When west exceeds east, the east edge counts one turn further. For 175 and -165 that is 175
  // and 195, whose middle 185 is brought back to -175.
  const struct {
    double south, north, west, east, lat, lon;
  } centres[] = {{-10, 10, 170, -170, 0, 180}, {0, 10, 175, -165, 5, -175}, {0, 2, 10, 20, 1, 15}};
  for (const auto& c : centres) {
    ASSERT_TRUE(GXCommonBoundingBoxCenter(&lat, &lon, c.south, c.north, c.west, c.east));
    EXPECT_DOUBLE_EQ(lat, c.lat);
    EXPECT_DOUBLE_EQ(lon, c.lon);
  }
  EXPECT_FALSE(GXCommonBoundingBoxCenter(&lat, nullptr, 0, 1, 0, 1));
}

// Steps that end on a pole, where rounding used to take asin past its domain.
TEST(GXCommonGeometryTest, DestinationPointEndsOnThePole) {
  // Each distance is the arc left to the pole: 90 - 89.869464 is about 0.130536 degrees, or
  // 14531.24 m. The longitude has no meaning on a pole, so it only has to be finite.
  const struct {
    double latitude, bearing, distance, expected;
  } cases[] = {{89.86946363724843, 0, 14531.241431503882, 90},
               {-89.86946363724843, 180, 14531.241431503882, -90},
               {89.720102181728052, 0, 31158.082604177158, 90},
               {-89.857717530743045, 180, 15838.81202649845, -90}};
  for (const auto& c : cases) {
    double lat = 0, lon = 0;
    GXCommonDestinationPoint(lat, lon, c.latitude, 10, c.bearing, c.distance);
    EXPECT_NEAR(lat, c.expected, 1e-6) << c.latitude;
    EXPECT_TRUE(std::isfinite(lon)) << c.latitude;
  }
}

// Every point of the circle lies in its box, also where the circle reaches
// over a pole (the point due north then comes back south of the top) or
// holds one (every longitude).
TEST(GXCommonGeometryTest, BoxHoldsTheCircleNearThePoles) {
  // The flag is true when the radius exceeds the arc to the pole. At 89.9 that arc is 0.1 degrees
  // and 20000 m reaches 0.18; at 89.5 the same radius falls short of the 0.5 needed.
  const struct {
    double latitude, longitude, radius;
    bool everyLongitude;
  } cases[] = {{89.9, 10, 20000, true},   {89.97, 0, 5000, true},   {-89.9, -170, 20000, true},
               {89.5, 0, 20000, false},   {85, 179, 50000, false},  {60, 0, 100000, false},
               {0, -179.9, 1000, false},  {-45, 30, 300000, false}, {90, 0, 1000, true}};
  for (const auto& c : cases) {
    double minLat = 0, minLon = 0, maxLat = 0, maxLon = 0;
    GXCommonBoundingBoxForRadius(&minLat, &minLon, &maxLat, &maxLon, c.latitude, c.longitude, c.radius);
    const double reach = c.radius / 6378137.0 / kDegToRad;
    EXPECT_NEAR(minLat, c.latitude - reach, 1e-9) << c.latitude;
    // The top edge is expected to run past 90 unclamped, for example to about 90.08 for the first
    // case.
    EXPECT_NEAR(maxLat, c.latitude + reach, 1e-9) << c.latitude;
    EXPECT_EQ(maxLon - minLon >= 360, c.everyLongitude) << c.latitude;
    for (int bearing = 0; bearing < 360; ++bearing) {
      double lat = 0, lon = 0;
      GXCommonDestinationPoint(lat, lon, c.latitude, c.longitude, bearing, c.radius);
      // The box is laid out around its centre and may pass 180: the circle at latitude 85,
      // longitude 179 extends east to about 184.16. The point must be on the same turn as the
      // centre before the comparison means anything.
      lon = GXDistanceCalc::longitudeNear(lon, c.longitude);
      // The slack of 1e-9 degrees is about a tenth of a millimetre and absorbs rounding where the
      // circle touches an edge.
      EXPECT_GE(lat, minLat - 1e-9) << c.latitude << " " << bearing;
      EXPECT_LE(lat, maxLat + 1e-9) << c.latitude << " " << bearing;
      EXPECT_GE(lon, minLon - 1e-9) << c.latitude << " " << bearing;
      EXPECT_LE(lon, maxLon + 1e-9) << c.latitude << " " << bearing;
    }
  }
}

TEST(GXCommonGeometryTest, ProjectAlongCourseMatchesTheCalculator) {
  double lat = 0, lon = 0;
  GXCommonProjectAlongCourse(lat, lon, 45, 7, 10, 5, 30);
  // A local instance supplies the expected values, so they do not depend on the reference latitude
  // cached in the shared one.
  GXDistanceCalc calc;
  double lat2 = 0, lon2 = 0;
  calc.projectAlongCourse(lat2, lon2, 45, 7, 0, 10, 5, 30);
  EXPECT_DOUBLE_EQ(lat, lat2);
  EXPECT_DOUBLE_EQ(lon, lon2);
}

// Builds equal records on every call, with unnamed fields zeroed. The raw coordinate and course
// differ from the main ones and the frame is 2, so that restoring the raw values changes each of
// them visibly.
GXClientLocation sampleLocation() {
  GXClientLocation l{};
  l.suitability = 65535;
  l.coordinate = {37.5, -122.25};
  l.horizontalAccuracy = 10;
  l.altitude = 30;
  l.verticalAccuracy = 5;
  l.speed = 2;
  l.speedAccuracy = 1;
  l.course = 90;
  l.courseAccuracy = 10;
  l.timestamp = 7e8;
  l.type = 1;
  l.rawCoordinate = {37.4, -122.2};
  l.rawCourse = 80;
  l.floor = 2147483647;
  l.referenceFrame = 2;
  return l;
}

TEST(GXCommonGeometryTest, LocationRecords) {
  GXClientLocation a = sampleLocation();
  EXPECT_TRUE(GXCommonIsGpsLocationType(a));
  a.type = 9;
  EXPECT_TRUE(GXCommonIsGpsLocationType(a));
  a.type = 4;
  EXPECT_FALSE(GXCommonIsGpsLocationType(a));

  EXPECT_TRUE(GXCommonLocationsEqual(nullptr, nullptr));
  GXClientLocation b = sampleLocation();
  GXClientLocation c = sampleLocation();
  EXPECT_FALSE(GXCommonLocationsEqual(&b, nullptr));
  EXPECT_FALSE(GXCommonLocationsEqual(nullptr, &b));
  EXPECT_TRUE(GXCommonLocationsEqual(&b, &c));
  // Fields outside the comparison do not matter.
  c.speedAccuracy = 99;
  c.courseAccuracy = 99;
  c.confidence = 3;
  c.rawCourse = 1;
  EXPECT_TRUE(GXCommonLocationsEqual(&b, &c));
  // Each compared field does.
  void (*changes[])(GXClientLocation&) = {
      [](GXClientLocation& l) { l.coordinate.latitude += 1e-9; },
      [](GXClientLocation& l) { l.coordinate.longitude += 1e-9; },
      [](GXClientLocation& l) { l.horizontalAccuracy = 11; },
      [](GXClientLocation& l) { l.altitude = 31; },
      [](GXClientLocation& l) { l.verticalAccuracy = 6; },
      [](GXClientLocation& l) { l.speed = 3; },
      [](GXClientLocation& l) { l.course = 91; },
      [](GXClientLocation& l) { l.timestamp += 1; },
      [](GXClientLocation& l) { l.type = 4; },
      [](GXClientLocation& l) { l.floor = 1; },
      [](GXClientLocation& l) { l.referenceFrame = 1; },
  };
  for (auto change : changes) {
    // A fresh record for each change keeps the difference to one field; reusing it would let an
    // earlier change hide a field that is not compared.
    GXClientLocation d = sampleLocation();
    change(d);
    EXPECT_FALSE(GXCommonLocationsEqual(&b, &d));
  }

  GXClientLocation r = sampleLocation();
  GXCommonRestoreRawCoordinate(r);
  EXPECT_EQ(r.coordinate.latitude, 37.4);
  EXPECT_EQ(r.coordinate.longitude, -122.2);
  EXPECT_EQ(r.course, 80);
  EXPECT_EQ(r.referenceFrame, 1);

  // Rows sit on both sides of the steps: 15 still gives 4 while 15.1 gives 1, and 1 gives 78 while
  // 1.01 gives 35. A negative speed yields 180, which leaves every direction open.
  const struct {
    double speed, accuracy;
  } accuracies[] = {{-0.1, 180}, {15.1, 1}, {15, 4}, {10, 10}, {8, 15}, {5, 19.9},
                    {3, 25},     {2.5, 35}, {1.01, 35}, {1, 78}, {0, 78}};
  for (const auto& c2 : accuracies) EXPECT_EQ(GXCommonCourseAccuracyForSpeed(c2.speed), c2.accuracy) << c2.speed;
}

TEST(GXCommonGeometryTest, CompassPoints) {
  // Sectors are 45 degrees wide and centred on their point, with the lower edge included: 22.4 is
  // N, 22.5 is NE and 337.5 is N again. The out-of-range and non-finite headings here are printed
  // as numbers instead.
  const struct {
    double heading;
    const char* text;
  } cases[] = {{359, "N"},  {22.4, "N"}, {22.5, "NE"}, {-1, "-1.0"}, {0, "N"},     {90, "E"},
               {135, "SE"}, {180, "S"},  {225, "SW"},  {270, "W"},   {315, "NW"},  {337.5, "N"},
               {382.5, "382.5"}, {NAN, "nan"}, {INFINITY, "inf"}};
  for (const auto& c : cases) {
    char buffer[32];
    int n = GXCommonFormatCompassPoint(buffer, sizeof buffer, c.heading);
    EXPECT_STREQ(buffer, c.text) << c.heading;
    EXPECT_EQ(n, static_cast<int>(strlen(c.text)));
  }
  char tiny[2];
  // Two characters are needed but only one fits beside the terminator. A return value not below
  // the buffer size is how a caller detects the cut.
  EXPECT_EQ(GXCommonFormatCompassPoint(tiny, sizeof tiny, 45), 2);
  EXPECT_STREQ(tiny, "N");
}

TEST(GXCommonGeometryTest, CellIdentifiers) {
  char buffer[64];
  GXCommonFormatCellId(310, 26, 0x1a2b, 0x3c4d, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "310,026,0x1a2b,0x3c4d");
  int mcc = 0, mnc = 0, area = 0;
  int32_t cell = 0;
  // Reads back the text just formatted. The padded 026 has to be taken as decimal 26, not as octal
  // 22.
  ASSERT_TRUE(GXCommonParseCellId(buffer, mcc, mnc, area, cell));
  EXPECT_EQ(mcc, 310);
  EXPECT_EQ(mnc, 26);
  EXPECT_EQ(area, 0x1a2b);
  EXPECT_EQ(cell, 0x3c4d);

  GXCommonFormatCellId(1, 2, 3, -1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "001,002,0x3");
  // The text parsed next starts with a valid 001 but lacks the cell. Finding 77 afterwards shows
  // that nothing is stored until all four fields have been read.
  mcc = 77;
  EXPECT_FALSE(GXCommonParseCellId(buffer, mcc, mnc, area, cell));
  EXPECT_EQ(mcc, 77);
  // The third string lacks the 0x before the area and the fourth uses the wrong separator; both
  // are required literally.
  for (const char* bad : {"", "abc", "310,026,1a2b,0x3", "310;026;0x1;0x2"}) {
    EXPECT_FALSE(GXCommonParseCellId(bad, mcc, mnc, area, cell)) << bad;
  }
  EXPECT_FALSE(GXCommonParseCellId(nullptr, mcc, mnc, area, cell));
}

TEST(GXCommonGeometryTest, DegreesAndMinutes) {
  int d = 0, m = 0;
  double f = 0;
  // The sign is dropped, then 0.5125 * 60 = 30.75 splits into 30 whole minutes and a fraction of
  // 0.75.
  GXCommonDegreesToDegMin(-122.5125, d, m, f);
  EXPECT_EQ(d, 122);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(f, 0.75, 1e-9);
  // Degrees take the hundreds and up: 122 * 100 + 30.75.
  EXPECT_NEAR(GXCommonDegreesToNmea(-122.5125), 12230.75, 1e-9);
  EXPECT_NEAR(GXCommonDegreesToNmea(37.0), 3700, 1e-9);
  // Converting NaN to an integer is undefined in C++, so it needs its own path. The variable still
  // holds 122 from the call above, hence 0 must have been written.
  GXCommonDegreesToDegMin(NAN, d, m, f);
  EXPECT_EQ(d, 0);
}

TEST(GXCommonGeometryTest, DottedQuads) {
  // Only the characters and the number of dots count. Empty or oversized parts pass, so a true
  // result does not promise four numbers up to 255.
  const struct {
    const char* text;
    bool quad;
  } cases[] = {{"192.168.0.1", true}, {"...", true},        {"1.2.3.99999", true}, {"1.2.3", false},
               {"1.2.3.4.5", false},  {"1.2.3.a", false},   {"1.2.3.\xc3\xa9", false}, {"", false},
               {" 1.2.3.4", false}};
  for (const auto& c : cases) EXPECT_EQ(GXCommonIsDottedQuad(c.text), c.quad) << c.text;
  EXPECT_FALSE(GXCommonIsDottedQuad(nullptr));
}

TEST(GXCommonGeometryTest, Utf16RoundTrip) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  uint16_t units[8] = {};
  size_t used = GXCommonStringToUtf16Bytes(text, units, sizeof units);
  // Five code units of two bytes: one for each of the first three characters and a surrogate pair
  // for the last.
  ASSERT_EQ(used, 10u);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 0xe9);
  EXPECT_EQ(units[2], 0x20ac);
  EXPECT_EQ(units[3], 0xd83d);
  EXPECT_EQ(units[4], 0xde00);
  EXPECT_EQ(GXCommonStringFromUtf16Bytes(units, used), text);
  // A surrogate pair is never split; an odd capacity uses whole units.
  EXPECT_EQ(GXCommonStringToUtf16Bytes(text, units, 9), 6u);
  // Odd trailing byte ignored, lone surrogates replaced.
  EXPECT_EQ(GXCommonStringFromUtf16Bytes(units, 7), "a\xc3\xa9\xe2\x82\xac");
  uint16_t lone[] = {0xd800, 'x', 0xdc00};
  // Each lone surrogate becomes the three UTF-8 bytes of U+FFFD. The x between them ends the
  // preceding hex escape because it is not a hex digit.
  EXPECT_EQ(GXCommonStringFromUtf16Bytes(lone, sizeof lone), "\xef\xbf\xbdx\xef\xbf\xbd");
  EXPECT_EQ(GXCommonStringFromUtf16Bytes(nullptr, 4), "");
}

TEST(GXCommonGeometryTest, BitsAndFolding) {
  EXPECT_EQ(GXCommonCountBits(0), 0);
  EXPECT_EQ(GXCommonCountBits(0xffffffffu), 32);
  // In binary this is 0010 0011 0000 0110, so 1 + 2 + 0 + 2 bits.
  EXPECT_EQ(GXCommonCountBits(0x2306), 5);
  EXPECT_EQ(GXCommonCountBits(0x80000001u), 2);
  EXPECT_EQ(GXCommonBit(0), 1u);
  EXPECT_EQ(GXCommonBit(31), 0x80000000u);
  EXPECT_EQ(GXCommonBit(33), 2u);
  // The count is reduced to 31 first, since shifting by a negative amount is undefined in C++.
  EXPECT_EQ(GXCommonBit(-1), 0x80000000u);

  EXPECT_EQ(GXCommonXorFoldString(0x1234, nullptr), 0x1234u);
  EXPECT_EQ(GXCommonXorFoldString(0x1234, ""), 0x1234u);
  uint32_t w1 = 0, w2 = 0;
  // Copying the bytes builds the words in host order, so the expectation holds on either
  // endianness. The second word carries the zero padding after the lone e.
  memcpy(&w1, "abcd", 4);
  memcpy(&w2, "e\0\0\0", 4);
  EXPECT_EQ(GXCommonXorFoldString(7, "abcde"), 7u ^ w1 ^ w2);
}

TEST(GXCommonGeometryTest, EnumerationNames) {
  EXPECT_STREQ(GXCommonRegistrationResultName(0), "kGXClientRegistrationResultAllowedAlways");
  // Codes 6 and 7 straddle the end of the known results, and -1 checks that a negative code does
  // not index the names.
  EXPECT_STREQ(GXCommonRegistrationResultName(6), "kGXClientRegistrationResultMissing");
  EXPECT_STREQ(GXCommonRegistrationResultName(7), "UNKNOWN");
  EXPECT_STREQ(GXCommonRegistrationResultName(-1), "UNKNOWN");
  EXPECT_STREQ(GXCommonAuthorizationStatusName(3), "kGXClientAuthorizationStatusAuthorizedAlways");
  EXPECT_STREQ(GXCommonAuthorizationStatusName(5), "UNKNOWN");
}

TEST(GXCommonGeometryTest, SlopeFits) {
  // Least squares without an intercept: the sum of xy over the sum of xx, here 28 / 14.
  EXPECT_FLOAT_EQ(GXCommonSlopeThroughOrigin({{1, 2}, {2, 4}, {3, 6}}), 2.0f);
  EXPECT_FLOAT_EQ(GXCommonSlopeThroughOrigin({}), 0.0f);
  // The sum of xx is only 0.000001, so the divisor is held at 0.0001 and the slope is 10 rather
  // than 1000. The same floor keeps the empty input from dividing zero by zero.
  EXPECT_FLOAT_EQ(GXCommonSlopeThroughOrigin({{0.001f, 1}}), 0.001f / 0.0001f);
  // One outlier pulls the plain fit away; the robust fit comes back to 2.
  std::vector<std::complex<float>> pairs = {{1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 40}};
  // The plain slope is 260 / 55, about 4.73, because the outlier alone adds 200 to the numerator.
  EXPECT_GT(GXCommonSlopeThroughOrigin(pairs), 4.0f);
  EXPECT_NEAR(GXCommonRobustSlopeThroughOrigin(pairs, 20), 2.0f, 0.01f);
  // Zero iterations still make one pass.
  EXPECT_NE(GXCommonRobustSlopeThroughOrigin(pairs, 0), GXCommonSlopeThroughOrigin(pairs));
  EXPECT_EQ(GXCommonRobustSlopeThroughOrigin(pairs, 0), GXCommonRobustSlopeThroughOrigin(pairs, 1));
}

TEST(GXCommonGeometryTest, RotationMatrices) {
  // E = a x b, N = b x E, U = -b.
  GXMatrix3d<float> m = GXMatrix3dFromTwoVectors(GXVector3d<float>(0, 20, -40), GXVector3d<float>(0, 0, 2));
  // North is stored in row 0, east in row 1 and up in row 2. Here a x b is (40, 0, 0) and b x E
  // points along y, so the lengths of the inputs drop out once the rows are normalised.
  EXPECT_NEAR(m.row[0].y, 1, 1e-6);   // N
  EXPECT_NEAR(m.row[1].x, 1, 1e-6);   // E
  EXPECT_NEAR(m.row[2].z, -1, 1e-6);  // U, normalised
  float alpha = 0, beta = 0, gamma = 1;
  ASSERT_TRUE(GXMatrix3dEulerAngles(m, alpha, beta, gamma));
  EXPECT_NEAR(gamma, 0, 1e-6);
  // Half a turn either way is the same rotation, so the sign of beta is left open.
  EXPECT_NEAR(std::fabs(beta), M_PI, 1e-6);
  EXPECT_NEAR(alpha, M_PI / 2, 1e-6);
  float heading = 0;
  ASSERT_TRUE(GXMatrix3dHeading(m, heading));
  EXPECT_NEAR(heading, 270, 1e-4);  // -(alpha + gamma) brought into [0, 360)
  ASSERT_TRUE(GXMatrix3dVectorHeading(m, GXVector3d<float>(0, 1, 0), heading));
  EXPECT_NEAR(heading, 0, 1e-4);
  ASSERT_TRUE(GXMatrix3dVectorHeading(m, GXVector3d<float>(1, 0, 0), heading));
  EXPECT_NEAR(heading, 270, 1e-4);
  ASSERT_TRUE(GXMatrix3dVectorHeading(m, GXVector3d<float>(-1, 0, 0), heading));
  EXPECT_NEAR(heading, 90, 1e-4);

  // Tilted by 30 degrees about the device's y axis.
  const float c = std::cos(static_cast<float>(M_PI / 6)), s = std::sin(static_cast<float>(M_PI / 6));
  // The rows are given as north, east and up. The up row (-0.5, 0, 0.866) carries the 30 degree
  // tilt, and roll starts at 1 so that reading 0 shows it was written.
  GXMatrix3d<float> tilted(GXVector3d<float>(0, 1, 0), GXVector3d<float>(c, 0, s), GXVector3d<float>(-s, 0, c));
  float pitch = 0, roll = 1;
  ASSERT_TRUE(GXMatrix3dPitchRoll(tilted, pitch, roll));
  EXPECT_NEAR(pitch, 30, 1e-4);
  EXPECT_NEAR(roll, 0, 1e-4);
  // The tilt now sits in the y component of the up row. Pitch still holds 30 from the previous
  // call, so its 0 also proves a write.
  GXMatrix3d<float> rolled(GXVector3d<float>(0, c, -s), GXVector3d<float>(1, 0, 0), GXVector3d<float>(0, -s, c));
  ASSERT_TRUE(GXMatrix3dPitchRoll(rolled, pitch, roll));
  EXPECT_NEAR(roll, -30, 1e-4);
  EXPECT_NEAR(pitch, 0, 1e-4);
  // Upside down the pitch lands on the edge of (-180, 180].
  GXMatrix3d<float> flipped(GXVector3d<float>(0, 1, 0), GXVector3d<float>(1, 0, 0), GXVector3d<float>(0, 0, -1));
  ASSERT_TRUE(GXMatrix3dPitchRoll(flipped, pitch, roll));
  EXPECT_NEAR(std::fabs(pitch), 180, 1e-4);

  // Degenerate inputs leave the outputs alone.
  GXMatrix3d<float> zero;
  float a = 5, b = 5, g = 5;
  // An all-zero matrix defines no direction; the call must report false and keep the preset 5.
  EXPECT_FALSE(GXMatrix3dEulerAngles(zero, a, b, g));
  EXPECT_EQ(a, 5);
  heading = 5;
  EXPECT_FALSE(GXMatrix3dHeading(zero, heading));
  EXPECT_FALSE(GXMatrix3dVectorHeading(zero, GXVector3d<float>(1, 0, 0), heading));
  EXPECT_FALSE(GXMatrix3dPitchRoll(zero, pitch, roll));
  // Checked after both failing heading calls, so it covers the two functions at once.
  EXPECT_EQ(heading, 5);
  // Parallel vectors give a zero east axis, not NaNs.
  GXMatrix3d<float> parallel = GXMatrix3dFromTwoVectors(GXVector3d<float>(0, 0, 1), GXVector3d<float>(0, 0, 1));
  // The cross product of parallel vectors is exactly zero, and normalising it would divide by a
  // zero length. North is derived from east, so it would pick up the NaN as well.
  EXPECT_EQ(parallel.row[1].length(), 0);
  EXPECT_FALSE(std::isnan(parallel.row[0].x));
}

}  // namespace

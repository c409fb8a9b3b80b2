/*
 * Checks both centroid calculations on small synthetic scans around one reference point. Table
 * rows and helpers build access points from offsets in metres, and thin wrappers call the
 * calculator with fixed limits and a fixed clock, so scan and hint ages are exact. Expected values
 * come from the formulas or from hand-traced passes. Where two paths give the same position, the
 * captured log shows which one ran.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXLocationCalculator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Passed to the calculator as the current time and used to date scans and hints, so no result of
// the horizontal calculation depends on the real clock.
constexpr double kNow = 700000000.0;
constexpr double kLat = 37.3349;
constexpr double kLon = -122.009;

// The defaults describe an ordinary access point: young enough for full weight and, with vacc at
// -1, without an altitude. Tests change just the fields they are about.
struct Ap {
  double lat = kLat;
  double lon = kLon;
  int rssi = -60;
  int score = 80;
  double hacc = 30;
  int reach = 100;
  double vacc = -1;
  double alt = 0;
  double age = 0.5;
};

GXWifiAPLocation make(const Ap& a, uint64_t mac) {
  GXWifiAPLocation ap(transit::GXMacAddress(mac), a.lat, a.lon, a.alt, a.hacc, a.vacc, a.reach, 6, 0, kNow - 100,
                      a.score);
  // Dating the scan back by a.age makes now - scanTimestamp in the weighting yield that age again.
  ap.setScanData(a.rssi, 6, kNow - a.age);
  return ap;
}

std::vector<GXWifiAPLocation> make(const std::vector<Ap>& aps) {
  std::vector<GXWifiAPLocation> out;
  // The index goes into the address, so each access point of a set has its own.
  for (size_t i = 0; i < aps.size(); ++i) out.push_back(make(aps[i], 0x020000000000ull + i));
  return out;
}

// A point `north` and `east` metres from (lat, lon).
Ap at(double north, double east, double lat = kLat, double lon = kLon) {
  Ap a;
  // Takes 111 km per degree of latitude and shrinks a degree of longitude by the cosine of the
  // latitude. At the reference point 400 m east is about 0.0045 degrees. The approximation is
  // close enough, as the tests stay well away from the distance limits.
  a.lat = lat + north / 111000.0;
  a.lon = lon + east / (111000.0 * std::cos(lat * M_PI / 180.0));
  return a;
}

// A fresh hint of 50 m accuracy, which the calculator raises to 35 km. Tests therefore place it
// about 100 km or more from the access points it should reject.
GXTypeLocation hintAt(double lat, double lon, int type, int confidence) {
  GXTypeLocation h;
  h.coordinate = {lat, lon};
  h.horizontalAccuracy = 50;
  h.timestamp = kNow - 10;
  h.type = type;
  h.confidence = confidence;
  return h;
}

struct Result {
  uint32_t pass = 0;
  uint32_t numAps = 0;
  GXTypeLocation location;
};

// The last argument, 1000 m, is the width above which sets are pruned. The default hint has a
// negative accuracy and so switches the hint filter off.
Result reachRssi(const std::vector<GXWifiAPLocation>& aps, const GXTypeLocation& hint = GXTypeLocation{}) {
  Result r;
  GXLocationCalculator::calculateWifiCentroidRssiMaxreach(aps, 90, 4, 4, 100.0, r.pass, r.numAps, hint, r.location,
                                                          kNow, 1000.0);
  return r;
}

TEST(LocationCalculatorTest, ApWeight) {
  const double k = 20 * std::sqrt(2.0);
  const double reach300 = std::exp(-(300 - k) / 500);  // reach factor of any reach up to 300 m
  const double weak = reach300 + (1 - reach300) * std::exp(-3.0);
  // At -50 dBm the reach factor cancels out, so those rows isolate accuracy and age. The rows at
  // -95 and -120 dBm must agree, because the signal term stops falling at -95, a reach of 50 m is
  // raised to 300 m and an age of 0.9 s costs nothing. At -80 dBm the exponent is (-80 + 50) / 15
  // = -2.
  struct Case {
    double rssi, reach, accuracy, age, expected;
  } cases[] = {
      {-50, 300, k, 0, 1.0},
      {-40, 100, 10, -3, 1.0},  // above -50 dBm, reach and accuracy raised, a negative age counts as 0
      {-50, 300, k, 5.0, 0.0},
      {-50, 300, k, 4.999, std::exp(-3.999 / 5)},
      {-50, 300, k, 0.999, 1.0},
      {-50, 300, k + 100, 0, std::exp(-1.0)},
      {-95, 300, k, 0, weak},
      {-120, 50, k, 0.9, weak},
      {-80, 800, k, 0, std::exp(-(800 - k) / 500) + (1 - std::exp(-(800 - k) / 500)) * std::exp(-2.0)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(GXLocationCalculator::apWeight(c.rssi, c.reach, c.accuracy, c.age), c.expected, 1e-12)
        << c.rssi << " " << c.reach << " " << c.accuracy << " " << c.age;
}

TEST(LocationCalculatorTest, EmptyCollection) {
  Result r = reachRssi({});
  EXPECT_EQ(r.pass, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(r.numAps, std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(r.location.horizontalAccuracy, -1);
  EXPECT_EQ(r.location.altitude, -500);
}

TEST(LocationCalculatorTest, EdgeCases) {
  const GXTypeLocation farHint = hintAt(kLat + 1.0, kLon, kGXLocationTypeGPS, 0);  // ~111 km away
  // With the hint dropping one of two, a single sample is left; that neither restores the set nor
  // counts as a single-access-point scan, hence 0 and 0. With three, the first pass drops the one
  // 5 km away and the second accepts the other two. Scans that are too old still form a narrow
  // set, so pass 1 and two access points are reported, but their weights are 0 and the accuracy is
  // -1.
  struct Case {
    const char* name;
    std::vector<Ap> aps;
    GXTypeLocation hint;
    uint32_t pass, numAps;
    double hacc;  // -2: only a fix (>= 0) is expected
  } cases[] = {
      {"one ap, floor 165", {Ap{}}, GXTypeLocation{}, 1, 1, 165},
      {"one ap above the floor", {[] { Ap a; a.hacc = 200; return a; }()}, GXTypeLocation{}, 1, 1, 200},
      {"one ap dropped by the hint still answers", {Ap{}}, farHint, 1, 1, 165},
      {"two aps, hint drops one", {Ap{}, at(1.0 * 111000, 0)}, hintAt(kLat + 1.0, kLon, 1, 0), 0, 0, -1},
      {"two aps farther apart than 1000 m", {Ap{}, at(0, 5000)}, GXTypeLocation{}, 0, 0, -1},
      {"three aps, one pruned", {Ap{}, at(10, 10), at(0, 5000)}, GXTypeLocation{}, 2, 2, -2},
      {"all scans too old", {[] { Ap a; a.age = 6; return a; }(), [] { Ap a = at(5, 5); a.age = 7; return a; }()},
       GXTypeLocation{}, 1, 2, -1},
  };
  for (const Case& c : cases) {
    Result r = reachRssi(make(c.aps), c.hint);
    EXPECT_EQ(r.pass, c.pass) << c.name;
    EXPECT_EQ(r.numAps, c.numAps) << c.name;
    if (c.hacc == -2) {
      EXPECT_GE(r.location.horizontalAccuracy, 0) << c.name;
      EXPECT_EQ(r.location.referenceFrame, 1) << c.name;
    } else {
      EXPECT_DOUBLE_EQ(r.location.horizontalAccuracy, c.hacc) << c.name;
    }
  }
}

TEST(LocationCalculatorTest, TenPassesOfPruningGiveNoPosition) {
  std::vector<Ap> line;
  // Twelve points span 55 km. Each pass removes an end of the line, so the tenth leaves two points
  // still 5 km apart and the loop ends without a centroid.
  for (int i = 0; i < 12; ++i) line.push_back(at(0, 5000.0 * i));
  Result r = reachRssi(make(line));
  EXPECT_EQ(r.numAps, 0u);
  EXPECT_EQ(r.pass, 0u);
  EXPECT_EQ(r.location.horizontalAccuracy, -1);
}

TEST(LocationCalculatorTest, HintGate) {
  // Two neighbouring access points 50 km from the hint: only a used hint
  // filters them (and then reverts, since none stays).
  std::vector<Ap> aps = {Ap{}, at(20, 20)};
  // The rows sit on either side of each limit: confidence 65 and 66 for a Wi-Fi hint, 4 and 5
  // access points, and an age of 900 and 901 s. The GPS rows with confidence 0 show that the
  // confidence limit applies to Wi-Fi hints alone.
  struct Case {
    int type, confidence;
    size_t count;
    double age;
    bool used;
  } cases[] = {
      {kGXLocationTypeWiFi, 65, 2, 10, false}, {kGXLocationTypeWiFi, 66, 2, 10, true},
      {kGXLocationTypeGPS, 0, 2, 10, true},    {kGXLocationTypeGPS, 0, 5, 10, false},
      {kGXLocationTypeGPS, 0, 2, 901, false},  {kGXLocationTypeGPS, 0, 4, 900, true},
  };
  for (const Case& c : cases) {
    std::vector<Ap> set = aps;
    while (set.size() < c.count) set.push_back(at(set.size() * 3.0, 0));
    // 0.9 degrees of latitude is about 100 km, well beyond the 35 km plus reach that a used hint
    // tolerates.
    GXTypeLocation hint = hintAt(kLat + 0.9, kLon, c.type, c.confidence);
    hint.timestamp = kNow - c.age;
    // The log is the evidence here: a used hint rejects the whole set and is then reverted, so
    // numAps equals the count whether or not the hint was applied.
    GXLogCapture log;
    Result r = reachRssi(make(set), hint);
    const std::string text = log.text();
    EXPECT_EQ(r.numAps, c.count) << c.type << "/" << c.confidence;
    if (c.used) {
      EXPECT_THAT(text, HasSubstr("WIFI_LOC: filtered by location hint")) << c.confidence;
      EXPECT_THAT(text, HasSubstr("WIFI_LOC: revert hint, " + std::to_string(c.count) + ", 0"));
    } else {
      EXPECT_THAT(text, Not(HasSubstr("filtered by location hint"))) << c.type << "/" << c.confidence;
    }
  }
}

TEST(LocationCalculatorTest, EighteenStrongestWithScoreTies) {
  const Ap q = at(0, 400);
  std::vector<Ap> aps;
  // Seventeen strong access points at the reference point leave one free place among the 18. Three
  // weaker ones of equal signal compete for it, and the one scored 50 lies 400 m east. If it were
  // chosen, the longitude would move.
  for (int i = 0; i < 17; ++i) aps.push_back(Ap{});
  for (int score : {90, 50, 90}) {
    Ap a = score == 50 ? q : Ap{};
    a.rssi = -70;
    a.score = score;
    aps.push_back(a);
  }
  Result r = reachRssi(make(aps));
  EXPECT_EQ(r.numAps, 18u);
  EXPECT_NEAR(r.location.coordinate.latitude, kLat, 1e-12);
  EXPECT_NEAR(r.location.coordinate.longitude, kLon, 1e-12);

  // With the weak one scored higher it replaces one of the others.
  aps[18].score = 95;
  r = reachRssi(make(aps));
  EXPECT_EQ(r.numAps, 18u);
  EXPECT_GT(r.location.coordinate.longitude, kLon + 1e-6);
}

TEST(LocationCalculatorTest, MeanTakesFullWeightsSpreadTakesStoredOnes) {
  Ap a = at(0, 0), b = at(30, 40);
  // Uneven signals, ages, reaches and accuracies give weights that a float cannot hold exactly.
  // The ASSERT_NE checks below confirm this; otherwise the two precisions could not be told apart.
  a.rssi = -63, b.rssi = -81, a.age = 1.7, b.age = 0.2, b.hacc = 77, b.reach = 640;
  auto aps = make({a, b});
  Result r = reachRssi(aps);
  auto weight = [](const GXWifiAPLocation& ap) {
    return GXLocationCalculator::apWeight(ap.rssi, ap.reach, ap.horizontalAccuracy, kNow - ap.scanTimestamp);
  };
  const double fa = weight(aps[0]), fb = weight(aps[1]);
  const double wa = static_cast<float>(fa), wb = static_cast<float>(fb);
  ASSERT_NE(fa, wa);
  ASSERT_NE(fb, wb);
  EXPECT_DOUBLE_EQ(r.location.coordinate.latitude, (fa * aps[0].latitude + fb * aps[1].latitude) / (fa + fb));
  EXPECT_DOUBLE_EQ(r.location.coordinate.longitude, (fa * aps[0].longitude + fb * aps[1].longitude) / (fa + fb));
  // Neither has an altitude: the accuracy is the weighted spread alone.
  GXDistanceCalc calc;
  const double lat = r.location.coordinate.latitude, lon = r.location.coordinate.longitude;
  // Repeats the spread sum with the stored float weights, while the divisor below is the sum of
  // the full ones, as in the calculator.
  const double d = wa * calc.calculateHorizontalDistance(lat, lon, aps[0].latitude, aps[0].longitude, 0) +
                   wb * calc.calculateHorizontalDistance(lat, lon, aps[1].latitude, aps[1].longitude, 0);
  EXPECT_NEAR(r.location.horizontalAccuracy, 0.75 * 0.5 * d / (fa + fb), 1e-4);  // radii of another reference
  EXPECT_EQ(r.location.verticalAccuracy, -1);
}

TEST(LocationCalculatorTest, AntimeridianSetsAreWrappedAndBroughtBack) {
  // Two access points astride the meridian and a third 5.5 km west: the
  // wrapped mean drops the third one.
  Ap east, west, far;
  // After the wrap the longitudes are 179.9996, 180.0002 and 179.95 with a mean near 179.983, so
  // the last is farthest and goes. The raw mean would be near 60 and the western point would be
  // dropped instead.
  east.lat = west.lat = far.lat = 0.001;
  east.lon = 179.9996;
  west.lon = -179.9998;
  far.lon = 179.95;
  GXLogCapture log;
  Result r = reachRssi(make({east, west, far}));
  EXPECT_EQ(r.numAps, 2u);
  EXPECT_EQ(r.pass, 2u);
  // The two remaining access points weigh the same, so the result is the midpoint of 179.9996 and
  // 180.0002.
  EXPECT_NEAR(r.location.coordinate.longitude, 179.9999, 1e-6);
  EXPECT_LT(r.location.horizontalAccuracy, 100);
  EXPECT_THAT(log.text(), HasSubstr("WIFI_LOC: apply b360repr, min, -180.0, max, 180.0"));

  // A mean beyond 180 comes back as a western longitude.
  west.lon = -179.9990;
  r = reachRssi(make({east, west}));
  EXPECT_EQ(r.numAps, 2u);
  EXPECT_NEAR(r.location.coordinate.longitude, -179.9997, 1e-6);
}

struct AltitudeResult {
  uint32_t pass = 0;
  uint32_t numPoints = 0;
  GXTypeLocation location;
};

// Keeps 90 percent per pass, needs at least 4 points and stops once the spread is within 100 m.
// With numPasses at 1 no trimming pass runs.
AltitudeResult altitude(const std::vector<GXWifiAPLocation>& aps, uint32_t numPasses = 4) {
  AltitudeResult r;
  GXLocationCalculator::calculateWifiCentroidAltitude(aps, 90, numPasses, 4, 100.0, r.pass, r.numPoints, r.location);
  return r;
}

TEST(LocationCalculatorTest, AltitudePasses) {
  std::vector<Ap> line;
  // Points 300 m apart stay wider than 100 m throughout, so the pass limit ends the trimming: 9, 8
  // and then 7 points are used, and the next trim would be 6, the count reported.
  for (int i = 0; i < 10; ++i) {
    Ap a = at(0, 300.0 * i);
    a.vacc = 5;
    a.alt = 100;
    line.push_back(a);
  }
  AltitudeResult r = altitude(make(line));
  EXPECT_EQ(r.pass, 4u);
  EXPECT_EQ(r.numPoints, 6u);
  EXPECT_DOUBLE_EQ(r.location.altitude, 100);
  EXPECT_DOUBLE_EQ(r.location.verticalAccuracy, 3);  // 7 valid: "MED", raised to 3
  EXPECT_GT(r.location.horizontalAccuracy, 100);
}

TEST(LocationCalculatorTest, AltitudeGradesAndInvalidAltitudes) {
  // Every access point at one place: no pass runs (one pass allowed) and the
  // altitude uses the first 90 % in collection order.
  auto set = [](std::vector<std::pair<double, double>> altVacc) {
    std::vector<Ap> aps;
    for (auto [alt, vacc] : altVacc) {
      Ap a;
      a.alt = alt;
      a.vacc = vacc;
      aps.push_back(a);
    }
    return make(aps);
  };
  // Equal distances keep collection order, so the position in a list decides what the 90 percent
  // cut removes. In the first row 8 of 9 remain: the final 500 is cut, 8848, -500 and the negative
  // accuracy are invalid, and five altitudes average 100 with a deviation of about 1.4, raised to
  // 15. In the outlier row the 0 is cut and 300 is removed by its deviation of 175 from the mean
  // of 125.
  struct Case {
    const char* name;
    std::vector<GXWifiAPLocation> aps;
    double altitude, verticalAccuracy;
    const char* grade;
  } cases[] = {
      {"five valid: LOW",
       set({{8848, 5}, {-500, 5}, {100, -1}, {100, 5}, {102, 5}, {98, 5}, {101, 5}, {99, 5}, {500, 5}}), 100, 15,
       "LOW"},
      {"seven: MED", set({{100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {0, 5}}), 100, 3,
       "MED"},
      {"nine: HIG", set({{50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {50, 5}, {0, 5}}), 50,
       3, "HIG"},
      {"outlier cut", set({{100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {100, 5}, {300, 5}, {0, 5}}),
       100, 3, "MED"},
      {"none valid", set({{8848, 5}, {-500, 5}, {10, -1}}), 0, -1, "UNKNOWN"},
  };
  for (const Case& c : cases) {
    GXLogCapture log;
    AltitudeResult r = altitude(c.aps, 1);
    EXPECT_EQ(r.pass, 1u) << c.name;
    EXPECT_DOUBLE_EQ(r.location.altitude, c.altitude) << c.name;
    EXPECT_DOUBLE_EQ(r.location.verticalAccuracy, c.verticalAccuracy) << c.name;
    EXPECT_THAT(log.text(), HasSubstr(std::string("WIFI_ALT: ALT CONFIDENCE: ") + c.grade)) << c.name;
  }
}

TEST(LocationCalculatorTest, AltitudeAcrossTheAntimeridian) {
  std::vector<Ap> aps;
  // Wrapped, the four lie evenly around 180, the outer ones about 110 m from the centre. Only 3
  // points would survive a trim, below the minimum of 4, so no pass runs and the spread covers the
  // full set.
  for (double lon : {179.9995, -179.9995, 179.9990, -179.9990}) {
    Ap a;
    a.lat = 10;
    a.lon = lon;
    aps.push_back(a);
  }
  AltitudeResult r = altitude(make(aps));
  // The mean may round to either side of 180 and then come back as a western longitude, so the
  // sign is left out of the comparison.
  EXPECT_NEAR(std::fabs(r.location.coordinate.longitude), 180.0, 1e-9);
  EXPECT_LT(r.location.horizontalAccuracy, 200);  // the spread of the wrapped set
}

}  // namespace

// Accuracy reduction on a real band table under a temporary root, with an
// access-point count the test controls.
#include "geofixd/Daemon/Core/GXAccuracyReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/testing/GXErrorNoticeCapture.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Counts how often it is asked, which tells a computed step from a cached one. The counter is
// borrowed and must outlive the service.
class CountingService : public GXWifiAccessPointLocationService {
 public:
  CountingService(int* calls, std::function<int()> count)
      : GXWifiAccessPointLocationService(nullptr, nullptr, nullptr), calls_(calls), count_(std::move(count)) {}
  int countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate&) override {
    ++*calls_;
    return count_();
  }

 private:
  int* calls_;
  std::function<int()> count_;
};

// Writes the rows to the path the reduction reads, replacing an earlier table. A failed
// ASSERT_TRUE leaves this helper but not the test that called it.
void writeMap(const std::map<std::string, plat::ValueRef>& rows) {
  plat::ValueRef map = plat::Value::dictionary();
  for (const auto& [key, value] : rows) map->setEntry(key, value);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*map, plat::plist::Format::Xml, bytes));
  std::string path = GXAccuracyReduction::mapFilePath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeBands() {
  writeMap({{"0", plat::Value::float64(0.05)}, {"10", plat::Value::float64(0.02)}, {"50", plat::Value::float64(0.01)}});
}

GXTypeLocation fix(double latitude, double longitude, double accuracy = 10, double timestamp = 1000) {
  GXTypeLocation location;
  location.coordinate = {latitude, longitude};
  location.horizontalAccuracy = accuracy;
  location.timestamp = timestamp;
  return location;
}

// The step a call applied, from the widened accuracy.
double stepOf(double before, double after) { return std::sqrt((after * after - before * before) / 5000000000.0); }

// A latitude `metres` north of `latitude` (at longitude 0).
double northOf(double latitude, double metres) {
  // Bisects between the start and 0.1 degrees north of it, about 11 km, so metres must stay below
  // that. Sixty halvings shrink the interval to the resolution of a double, and lo is the end kept
  // below the wanted distance.
  double lo = latitude, hi = latitude + 0.1;
  for (int i = 0; i < 60; ++i) {
    double mid = (lo + hi) / 2;
    (GXDistanceCalc::distanceBetween(latitude, 0, mid, 0) < metres ? lo : hi) = mid;
  }
  return lo;
}

class AccuracyReductionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads count_ when asked, so a test can change the count between calls.
    reduction_.setAccessPointLocationService(std::make_unique<CountingService>(&calls_, [this] { return count_; }));
  }
  // Takes a copy, so the caller's fix stays precise. The step is recovered from the accuracy: 10 m
  // with step 0.02 becomes sqrt(100 + 0.0004 * 5e9), about 1414.25, and stepOf() turns that back
  // into 0.02.
  double reduceStep(GXTypeLocation location) {
    double before = location.horizontalAccuracy;
    reduction_.reduceAccuracy(location);
    return stepOf(before, location.horizontalAccuracy);
  }

  // Declared first, so the temporary root is in place before reduction_ is built and is removed
  // after it is destroyed.
  plat::testing::ScopedPlatformRoot root_;
  GXAccuracyReduction reduction_;
  int calls_ = 0;
  int count_ = 0;
};

TEST_F(AccuracyReductionTest, BandIsTheLargestKeyNotAboveTheCount) {
  writeBands();
  // 0, 10 and 50 match a key exactly, 11 and 49 step back to key 10, and 1000 lies past the last
  // key and takes that of 50.
  const std::vector<std::pair<int, double>> cases = {{0, 0.05}, {10, 0.02}, {11, 0.02}, {49, 0.02}, {50, 0.01}, {1000, 0.01}};
  double latitude = 0;
  for (const auto& [count, step] : cases) {
    count_ = count;
    latitude += 1;  // far from the last one: never the cached step
    EXPECT_NEAR(reduceStep(fix(latitude, 0)), step, 1e-9) << "count " << count;
  }
  // One count per fix shows that no step came from the cache.
  EXPECT_EQ(calls_, int(cases.size()));
}

TEST_F(AccuracyReductionTest, SnapsHalvesAwayFromZeroAndWidensAccuracy) {
  writeMap({{"0", plat::Value::float64(0.5)}, {"1", plat::Value::float64(0.1)}, {"2", plat::Value::float64(0.01)}});
  struct Case {
    int count;
    GXTypeLocation in;
    double latitude, longitude, accuracy;
  };
  // With step 0.5, 1.25 is 2.5 steps and rounds to 3, giving 1.5, while -2.25 is -4.5 steps and
  // rounds to -5, giving -2.5. With step 0.01, 20.006 is 2000.6 steps and gives 20.01. The fixes
  // lie far apart, so a step cached by one case is not reused by the next.
  const std::vector<Case> cases = {
      {0, fix(1.25, -2.25), 1.5, -2.5, std::sqrt(100 + 0.25 * 5e9)},
      {1, fix(37.33, -122.03), 37.3, -122.0, std::sqrt(100 + 0.01 * 5e9)},
      {2, fix(10.004, 20.006, 65), 10.0, 20.01, std::sqrt(4225 + 500000.0)},
  };
  for (const Case& c : cases) {
    count_ = c.count;
    GXTypeLocation location = c.in;
    location.altitude = 12;
    reduction_.reduceAccuracy(location);
    EXPECT_NEAR(location.coordinate.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(location.coordinate.longitude, c.longitude, 1e-9);
    EXPECT_NEAR(location.horizontalAccuracy, c.accuracy, 1e-6);
    EXPECT_EQ(location.altitude, 12);
    EXPECT_EQ(location.timestamp, c.in.timestamp);
  }
  EXPECT_NEAR(cases[2].accuracy, 710.09, 0.01);
}

// Steps that do not divide 90 or 180 would snap past the poles and the
// antimeridian; the result stays a coordinate on the globe.
TEST_F(AccuracyReductionTest, SnapStaysOnTheGlobe) {
  writeMap({{"0", plat::Value::float64(0.7)}, {"1", plat::Value::float64(0.13)}});
  struct Case {
    int count;
    double latitude, longitude, reducedLatitude, reducedLongitude;
  };
  // 89.99 / 0.7 is about 128.56 and rounds to 129 steps, or 90.3, which is clamped to 90. 179.99 /
  // 0.13 rounds to 1385 steps, or 180.05, which is clamped to 180. The other coordinate of each
  // row shows an ordinary snap, such as 14 * 0.7 = 9.8.
  const std::vector<Case> cases = {
      {0, 89.99, 10, 90, 9.8},
      {0, -89.99, -10, -90, -9.8},
      {1, 10, 179.99, 10.01, 180},
      {1, -10, -179.99, -10.01, -180},
  };
  for (const Case& c : cases) {
    count_ = c.count;
    GXTypeLocation location = fix(c.latitude, c.longitude);
    reduction_.reduceAccuracy(location);
    EXPECT_NEAR(location.coordinate.latitude, c.reducedLatitude, 1e-9) << c.latitude << ", " << c.longitude;
    EXPECT_NEAR(location.coordinate.longitude, c.reducedLongitude, 1e-9) << c.latitude << ", " << c.longitude;
    EXPECT_EQ(location.rawCoordinate.latitude, location.coordinate.latitude);
  }
}

// Published fixes carry the unfiltered position too; what a reduced client
// receives on the wire must not contain it.
TEST_F(AccuracyReductionTest, RawPositionIsReducedWithTheCoordinate) {
  writeBands();
  count_ = 10;
  GXTypeLocation location = fix(37.331234, -122.030987, 5);
  // Starts the raw position as the precise one, so the test fails if the reduction leaves it
  // alone.
  location.rawCoordinate = location.coordinate;
  location.course = 87;
  location.rawCourse = 86.5;
  reduction_.reduceAccuracy(location);
  // Goes through the wire bytes and back, so the checks see what a client would decode.
  uint8_t wire[GXClientLocationWire::kSize];
  GXClientLocationToBytes(location, wire);
  GXTypeLocation client;
  ASSERT_TRUE(GXClientLocationFromBytes(wire, sizeof wire, client));
  // Count 10 gives step 0.02: 37.331234 is about 1866.56 steps and rounds to 1867, giving 37.34.
  EXPECT_NEAR(client.coordinate.latitude, 37.34, 1e-9);
  EXPECT_NEAR(client.coordinate.longitude, -122.04, 1e-9);
  EXPECT_EQ(client.rawCoordinate.latitude, client.coordinate.latitude);
  EXPECT_EQ(client.rawCoordinate.longitude, client.coordinate.longitude);
  EXPECT_EQ(client.rawCourse, -1);
  EXPECT_EQ(client.course, 87);
}

TEST_F(AccuracyReductionTest, CachedStepWithin500MetresAnd7Days) {
  writeBands();
  count_ = 10;
  EXPECT_NEAR(reduceStep(fix(0, 0, 10, 1000)), 0.02, 1e-9);
  EXPECT_EQ(calls_, 1);
  count_ = 50;  // would give another step: the cached one is used
  // 400 m and one hour away is a hit. A hit does not move the cached fix, so the distances below
  // are still measured from the first one.
  EXPECT_NEAR(reduceStep(fix(northOf(0, 400), 0, 10, 1000 + 3600)), 0.02, 1e-9);
  // The age is an absolute difference, so an earlier fix counts too, and exactly 604800 seconds is
  // still within the limit.
  EXPECT_NEAR(reduceStep(fix(0, 0, 10, 1000 - 604800)), 0.02, 1e-9);
  EXPECT_EQ(calls_, 1);
  // Beyond 500 m the service is asked again; count 50 gives 0.01, and this fix replaces the cached
  // one.
  EXPECT_NEAR(reduceStep(fix(northOf(0, 600), 0, 10, 1000)), 0.01, 1e-9);
  EXPECT_EQ(calls_, 2);
  // The cache now holds the fix 600 m north; 8 days after it is a new step.
  count_ = 10;
  // The place is the cached one, so the age alone, 691200 seconds against 604800, forces the new
  // step.
  EXPECT_NEAR(reduceStep(fix(northOf(0, 600), 0, 10, 1000 + 8 * 86400)), 0.02, 1e-9);
  EXPECT_EQ(calls_, 3);
}

TEST_F(AccuracyReductionTest, CountZeroIsNeverCached) {
  writeBands();
  count_ = 0;
  reduceStep(fix(0, 0));
  // The same fix again would be a hit if the first step had been kept, so two calls show it was
  // not.
  reduceStep(fix(0, 0));
  EXPECT_EQ(calls_, 2);
}

TEST_F(AccuracyReductionTest, MissingTableGivesDefaultAndIsReadAgain) {
  count_ = 50;
  EXPECT_NEAR(reduceStep(fix(0, 0)), 0.1, 1e-9);
  EXPECT_NEAR(reduceStep(fix(0, 0)), 0.1, 1e-9);
  // Without a table the default is used before the count is asked for, and it is not cached: the
  // same fix gets 0.01 as soon as the table exists.
  EXPECT_EQ(calls_, 0);
  writeBands();
  EXPECT_NEAR(reduceStep(fix(0, 0)), 0.01, 1e-9);
  EXPECT_EQ(calls_, 1);
  // Once loaded it stays, whatever the file becomes.
  std::filesystem::remove(GXAccuracyReduction::mapFilePath());
  // Five degrees away is outside the cache, so this step has to come from the table held in
  // memory.
  EXPECT_NEAR(reduceStep(fix(5, 0)), 0.01, 1e-9);
}

TEST_F(AccuracyReductionTest, MissingTableIsShownAsAnErrorNotice) {
  GXErrorNoticeCapture notices;
  count_ = 50;
  reduceStep(fix(0, 0));
  // Compares the whole list, so one failed read must give exactly one notice.
  EXPECT_EQ(notices.texts("Location ERROR"),
            std::vector<std::string>{"DAR: could not read map file " + GXAccuracyReduction::mapFilePath() + "\n"});
}

TEST_F(AccuracyReductionTest, UnusableRowsAreSkipped) {
  struct Case {
    const char* name;
    std::map<std::string, plat::ValueRef> rows;
    int count;
    double step;
  };
  // "1e2" parses as 1 with text left over and is rejected; read as 100 it would have given count
  // 150 the step 0.5. In the two cases with bad values the surviving key is 2, and count 0 lies
  // below it and takes its band. A table left without rows falls back to 0.1.
  const std::vector<Case> cases = {
      {"below the smallest key", {{"5", plat::Value::float64(0.03)}, {"20", plat::Value::float64(0.02)}}, 2, 0.03},
      {"keys not decimal", {{"ten", plat::Value::float64(0.5)}, {"1e2", plat::Value::float64(0.5)},
                            {"7", plat::Value::float64(0.04)}}, 150, 0.04},
      {"values not steps", {{"0", plat::Value::string("x")}, {"1", plat::Value::float64(0)},
                            {"2", plat::Value::float64(0.06)}}, 0, 0.06},
      {"steps out of bounds", {{"0", plat::Value::float64(1e-320)}, {"1", plat::Value::float64(1e300)},
                               {"2", plat::Value::float64(0.03)}}, 0, 0.03},
      {"no usable key", {{"x", plat::Value::float64(0.5)}}, 3, 0.1},
      {"empty", {}, 3, 0.1},
  };
  for (const Case& c : cases) {
    writeMap(c.rows);
    // A new object for each case, because a loaded table is never read again and a cached step
    // would carry over.
    GXAccuracyReduction reduction;
    int calls = 0;
    int count = c.count;
    reduction.setAccessPointLocationService(std::make_unique<CountingService>(&calls, [count] { return count; }));
    GXTypeLocation location = fix(0, 0);
    reduction.reduceAccuracy(location);
    EXPECT_NEAR(stepOf(10, location.horizontalAccuracy), c.step, 1e-9) << c.name;
  }
}

}  // namespace

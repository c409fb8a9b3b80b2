#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Zones as rectangles (south, west, north, east) with their names; each
// Names row carries the rectangle's centre.
struct Zone {
  const char* name;
  double south, west, north, east;
};

class TimeZoneDatabaseTest : public ::testing::Test {
 protected:
  void build(const std::vector<Zone>& zones) {
    path_ = root_.path("/timezones.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, MinimumLongitude, "
        "MaximumLongitude);"
        "CREATE TABLE Names(ZoneName TEXT, Latitude REAL, Longitude REAL);"
        "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);";
    for (size_t i = 0; i < zones.size(); ++i) {
      const Zone& z = zones[i];
      const std::string id = std::to_string(i + 1);
      const std::pair<double, double> ring[] = {
          {z.south, z.west}, {z.south, z.east}, {z.north, z.east}, {z.north, z.west}, {z.south, z.west}};
      for (size_t p = 0; p < 5; ++p)
        sql += "INSERT INTO Points VALUES(" + id + "," + std::to_string(p) + "," + std::to_string(ring[p].first) +
               "," + std::to_string(ring[p].second) + ");";
      sql += "INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(" + id + ",'" + z.name + "'," +
             std::to_string((z.south + z.north) / 2) + "," + std::to_string((z.west + z.east) / 2) + ");";
      sql += "INSERT INTO BoundingBoxes VALUES(" + id + "," + std::to_string(z.south) + "," +
             std::to_string(z.north) + "," + std::to_string(z.west) + "," + std::to_string(z.east) + ");";
    }
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    properties_.isReadOnly = true;
    properties_.path = path_;
  }

  static GXClientLocation at(double latitude, double longitude, double accuracy = 10) {
    GXClientLocation l{};
    l.coordinate = {latitude, longitude};
    l.horizontalAccuracy = accuracy;
    return l;
  }

  plat::testing::ScopedPlatformRoot root_;
  std::string path_;
  GXSqliteDatabase::SqliteProperties properties_;
};

// One degree of latitude is about 110.6 km here: 800 m is 0.00723 degrees.
constexpr double kMetre = 1.0 / 110600.0;

TEST_F(TimeZoneDatabaseTest, InsideOverlappingOffshoreAndOpenOcean) {
  build({{"Test/A", 10, 10, 11, 11}, {"Test/B", 10.5, 10, 12, 11}, {"Test/C", 0, 20, 1, 21}});
  GXTimeZoneDatabase zones(properties_);
  std::string zone;
  double distance = -1;

  ASSERT_TRUE(zones.getTimeZoneAndDistance(at(10.1, 10.5), zone, distance));
  EXPECT_EQ(zone, "Test/A");
  EXPECT_NEAR(distance, 0.1 / kMetre, 200);  // to the south edge

  // In both A and B: the first.
  ASSERT_TRUE(zones.getTimeZoneAndDistance(at(10.75, 10.5), zone, distance));
  EXPECT_EQ(zone, "Test/A");

  // 800 m south of C, accuracy wide enough to see it: C at distance 0.
  distance = -1;
  ASSERT_TRUE(zones.getTimeZoneAndDistance(at(-800 * kMetre, 20.5, 5000), zone, distance));
  EXPECT_EQ(zone, "Test/C");
  EXPECT_EQ(distance, 0);
  // 1500 m south: no zone; the out-value holds the unused longitude zone.
  EXPECT_FALSE(zones.getTimeZoneAndDistance(at(-1500 * kMetre, 20.5, 5000), zone, distance));
  EXPECT_EQ(zone, "Etc/GMT-1");
  EXPECT_EQ(distance, 0);

  // Open ocean 25 km from C with an accuracy of 50 km: only 20 km are searched,
  // so C's vertices are never read.
  const uint64_t reads = zones.pointReads();
  EXPECT_FALSE(zones.getTimeZoneAndDistance(at(-25000 * kMetre, 20.5, 50000), zone, distance));
  EXPECT_EQ(zones.pointReads(), reads);
}

// A zone whose ring has no edge (one point, or one point repeated) has no
// border to measure: it is never the closest zone of a point outside all.
TEST_F(TimeZoneDatabaseTest, ZoneWithoutEdgesIsNeverTheClosest) {
  build({{"Test/C", 0, 20, 1, 21}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  const std::string dot = std::to_string(-1000 * kMetre);
  const std::string sql = "INSERT INTO Points VALUES(2,0," + dot + ",20.5);INSERT INTO Points VALUES(2,1," + dot +
                          ",20.5);INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(2,'Test/Dot'," +
                          dot + ",20.5);INSERT INTO BoundingBoxes VALUES(2," + dot + "," + dot + ",20.5,20.5);";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  GXTimeZoneDatabase zones(properties_);
  std::string zone;
  double distance = -1;

  // 800 m south of C, the dot beside: C.
  ASSERT_TRUE(zones.getTimeZoneAndDistance(at(-800 * kMetre, 20.5, 5000), zone, distance));
  EXPECT_EQ(zone, "Test/C");
  EXPECT_EQ(distance, 0);
  // 15 km south of C, only the dot within reach: no zone.
  EXPECT_FALSE(zones.getTimeZoneAndDistance(at(-15000 * kMetre, 20.5, 20000), zone, distance));
  EXPECT_NE(zone, "Test/Dot");
}

// The search around a point reaches across the 180th meridian: a zone just
// beyond it is as near as one on the point's own side.
TEST_F(TimeZoneDatabaseTest, NearbyZoneAcrossTheAntimeridian) {
  build({{"Test/West", -1, -180, 1, -179.5}, {"Test/East", 10, 179.5, 11, 180}});
  GXTimeZoneDatabase zones(properties_);
  // At the equator 0.005 degrees of longitude is about 556 m; 0.02 about 2.2 km.
  const struct Case {
    double latitude, longitude;
    const char* zone;  // nullptr: none
  } cases[] = {{0, 179.995, "Test/West"},
               {10.5, -179.995, "Test/East"},
               {0, 179.98, nullptr},
               {0, -179.501, "Test/West"}};
  for (const Case& c : cases) {
    std::string zone;
    double distance = -1;
    EXPECT_EQ(zones.getTimeZoneAndDistance(at(c.latitude, c.longitude, 5000), zone, distance), c.zone != nullptr)
        << c.latitude << "," << c.longitude;
    if (c.zone) {
      EXPECT_EQ(zone, c.zone) << c.latitude << "," << c.longitude;
    }
  }
}

TEST_F(TimeZoneDatabaseTest, LocationsOfZoneNames) {
  build({{"Test/A", 10, 10, 11, 11}});
  GXTimeZoneDatabase zones(properties_);
  GXClientLocation l{};
  ASSERT_TRUE(zones.getLocation("Test/A", l));
  EXPECT_DOUBLE_EQ(l.coordinate.latitude, 10.5);
  EXPECT_DOUBLE_EQ(l.coordinate.longitude, 10.5);
  EXPECT_EQ(l.referenceFrame, kGXClientLocationReferenceFrameWGS84);
  EXPECT_NEAR(l.horizontalAccuracy, 0.5 / kMetre, 500);  // the farther of the box's edges

  struct Case {
    const char* name;
    bool found;
    double longitude;
  } cases[] = {{"Etc/GMT-10", true, -150}, {"Etc/GMT+13", true, -165}, {"Etc/GMT+5", true, 75},
               {"GMT-3", true, -45},       {"GMT", false, 0},          {"Etc/GMT+15", false, 0},
               {"Nowhere/City", false, 0}};
  for (const Case& c : cases) {
    GXClientLocation g{};
    EXPECT_EQ(zones.getLocation(c.name, g), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(g.coordinate.latitude, 0) << c.name;
    EXPECT_EQ(g.coordinate.longitude, c.longitude) << c.name;
    EXPECT_EQ(g.horizontalAccuracy, 10000000) << c.name;
  }
}

// A zone's row whose point or box is no place on the globe (bad bytes in
// the file) yields no confident location: not the point, and not an
// accuracy measured to a bound that is none.
TEST_F(TimeZoneDatabaseTest, ImpossibleRowsGiveNoConfidentLocation) {
  build({{"Test/A", 10, 10, 11, 11}, {"Test/B", 20, 20, 21, 21}, {"Test/C", 30, 30, 31, 31}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE Names SET Latitude=1e308 WHERE ROWID=1;"
                         "UPDATE Names SET Longitude=9e999 WHERE ROWID=2;"
                         "UPDATE BoundingBoxes SET MaximumLatitude=1000, MaximumLongitude=500 WHERE id=3;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
  GXTimeZoneDatabase zones(properties_);
  GXClientLocation l{};
  EXPECT_FALSE(zones.getLocation("Test/A", l));
  EXPECT_FALSE(zones.getLocation("Test/B", l));
  ASSERT_TRUE(zones.getLocation("Test/C", l));
  EXPECT_DOUBLE_EQ(l.coordinate.latitude, 30.5);
  EXPECT_EQ(l.horizontalAccuracy, 10000000);
}

TEST_F(TimeZoneDatabaseTest, QualifyingAndFallbackNames) {
  build({{"Test/A", 10, 10, 11, 11}});
  GXTimeZoneDatabase zones(properties_);
  EXPECT_TRUE(zones.qualifyLocation("Test/A", at(10.5, 10.5)));
  EXPECT_FALSE(zones.qualifyLocation("Test/A", at(11.5, 10.5)));
  EXPECT_FALSE(zones.qualifyLocation("Test/None", at(10.5, 10.5)));
  EXPECT_TRUE(zones.qualifyLocationCoarse("Test/A", at(10.5, 10.5)));
  EXPECT_FALSE(zones.qualifyLocationCoarse("Test/A", at(10.0, 10.5)));  // on the box's edge
  EXPECT_FALSE(zones.qualifyLocationCoarse("Test/None", at(10.5, 10.5)));

  EXPECT_EQ(GXTimeZoneDatabase::longitudeFallbackName(10), "Etc/GMT-1");
  EXPECT_EQ(GXTimeZoneDatabase::longitudeFallbackName(0), "Etc/GMT+0");
  EXPECT_EQ(GXTimeZoneDatabase::longitudeFallbackName(-100), "Etc/GMT+7");
}

// A longitude that is none has no fallback zone; the edges keep theirs.
TEST_F(TimeZoneDatabaseTest, NoFallbackNameForAnInvalidLongitude) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {{kNaN, ""},   {kInf, ""},    {-kInf, ""},
                                                  {1e300, ""},  {-1e300, ""},  {180.5, ""},
                                                  {-180.5, ""}, {180, "Etc/GMT-12"}, {-180, "Etc/GMT+12"}};
  for (const auto& [longitude, name] : cases)
    EXPECT_EQ(GXTimeZoneDatabase::longitudeFallbackName(longitude), name) << longitude;
}

TEST_F(TimeZoneDatabaseTest, MissingDatabaseAnswersNothing) {
  properties_.isReadOnly = true;
  properties_.path = root_.path("/absent.db");
  GXTimeZoneDatabase zones(properties_);
  std::string zone;
  double distance = 0;
  EXPECT_FALSE(zones.getTimeZoneAndDistance(at(10.5, 10.5), zone, distance));
  GXClientLocation l{};
  EXPECT_FALSE(zones.getLocation("Test/A", l));
}

// A failed lookup's record names the point, so it stays out of the system log.
TEST_F(TimeZoneDatabaseTest, FailedLookupsKeepThePointOutOfTheSystemLog) {
  properties_.isReadOnly = true;
  properties_.path = root_.path("/absent.db");
  GXTimeZoneDatabase zones(properties_);
  std::vector<std::string> syslog;
  plat::syslog::setObserverForTesting([&](int, std::string_view text) { syslog.emplace_back(text); });
  std::string zone;
  double distance = 0;
  EXPECT_FALSE(zones.getTimeZoneAndDistance(at(10.12345678, 20.87654321), zone, distance));
  EXPECT_FALSE(zones.qualifyLocation("Test/A", at(10.12345678, 20.87654321)));
  plat::syslog::setObserverForTesting(nullptr);
  for (const std::string& line : syslog) {
    EXPECT_EQ(line.find("12345678"), std::string::npos) << line;
    EXPECT_EQ(line.find("87654321"), std::string::npos) << line;
  }
}

}  // namespace

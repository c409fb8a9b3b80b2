/*
 * Builds small SQLite files of polygon vertices, names and r-tree boxes, then queries them through
 * a read-only GXPolygonDatabase. The fixture writes four polygons and closes its connection before
 * a test creates the reader; tests that add a polygon do so in a second session, also before the
 * reader exists. The returned bool says whether an answer was reached and the out parameters carry
 * it, so an empty list with true differs from a failure.
 */
#include "geofixd/Shared/GXPolygonDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class PolygonDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.path("/zones.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, MinimumLongitude, "
        "MaximumLongitude);"
        "CREATE TABLE Names(ZoneName TEXT);"
        "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);";
    // 1: closed square; 2: the same square left open; 3: a diamond whose
    // vertex (1,1) lies level with test points; 4: a triangle touching (1,2)
    // from the south only.
    addPolygon(sql, 1, "square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
    addPolygon(sql, 2, "open", {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    addPolygon(sql, 3, "diamond", {{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 1}});
    addPolygon(sql, 4, "tooth", {{0, 1.5}, {1, 2}, {0, 2.5}, {0, 1.5}});
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    properties_.isReadOnly = true;
    properties_.path = path_;
  }

  // Appends the INSERT statements for one polygon to `sql` without running them, so several can go
  // into one sqlite3_exec. PointID is the position in the list and fixes the ring order.
  // std::to_string keeps six decimals; finer coordinates would be rounded.
  static void addPolygon(std::string& sql, int id, const char* name, std::vector<std::pair<double, double>> points) {
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (size_t i = 0; i < points.size(); ++i) {
      auto [lat, lon] = points[i];
      minLat = std::min(minLat, lat), maxLat = std::max(maxLat, lat);
      minLon = std::min(minLon, lon), maxLon = std::max(maxLon, lon);
      sql += "INSERT INTO Points VALUES(" + std::to_string(id) + "," + std::to_string(i) + "," + std::to_string(lat) +
             "," + std::to_string(lon) + ");";
    }
    // Names has no id column of its own: its ROWID is the polygon id, the same number as ZoneID in
    // Points and id in BoundingBoxes.
    sql += "INSERT INTO Names(ROWID, ZoneName) VALUES(" + std::to_string(id) + ",'" + name + "');";
    sql += "INSERT INTO BoundingBoxes VALUES(" + std::to_string(id) + "," + std::to_string(minLat) + "," +
           std::to_string(maxLat) + "," + std::to_string(minLon) + "," + std::to_string(maxLon) + ");";
  }

  plat::testing::ScopedPlatformRoot root_;
  std::string path_;
  GXSqliteDatabase::SqliteProperties properties_;
};

// The expectations fit a ray cast east, with an odd number of crossings meaning inside. From (0.5,
// -0.5) the closed square is crossed at longitudes 0 and 1, so the point is outside; the open one
// has no edge at longitude 0, and the single crossing at 1 makes it inside. A vertex level with
// the ray must not upset the parity: the tooth's tip has to count as none or two.
TEST_F(PolygonDatabaseTest, InsideOutsideAndDistances) {
  GXPolygonDatabase zones(properties_);
  struct Case {
    int64_t id;
    double lat, lon;
    bool inside;
  } cases[] = {
      {1, 0.5, 0.5, true}, {1, 1.5, 0.5, false}, {1, 0.5, -0.5, false},
      {2, 0.5, -0.5, true},  // open ring: the missing west edge is not crossed
      {3, 1.0, 0.5, true},                                                 // level with vertex (1,0) on the boundary
      {3, 1.0, -0.5, false},                                               // ray passes both side vertices
      {4, 1.0, 1.0, false},                                                // vertex (1,2) touched from the south only
  };
  for (const Case& c : cases) {
    // Starting from the opposite of the expected answer exposes a call that returns true without
    // setting `inside`.
    bool inside = !c.inside;
    double distance = 0;
    ASSERT_TRUE(zones.pointInPolygon(c.id, c.lat, c.lon, inside, distance)) << c.id;
    EXPECT_EQ(inside, c.inside) << c.id << " " << c.lat << "," << c.lon;
  }
  bool inside = false;
  double distance = 0;
  ASSERT_TRUE(zones.pointInPolygon(int64_t{1}, 0.5, 0.5, inside, distance));
  EXPECT_NEAR(distance, 55300, 500);  // 0.5 degrees to the nearest edge

  std::vector<std::pair<int64_t, double>> hits;
  ASSERT_TRUE(zones.polygonsAndDistancesForPoint(0.5, 0.5, hits));
  ASSERT_FALSE(hits.empty());
  // Only the first hit is checked: (0.5, 0.5) lies exactly on the diamond's edge from (0, 1) to
  // (1, 0), so whether polygon 3 is also a hit is left open.
  EXPECT_EQ(hits[0].first, 1);
  EXPECT_NEAR(hits[0].second, 55300, 500);
  std::vector<int64_t> ids;
  ASSERT_TRUE(zones.polygonsForPoint(1.5, -0.5, ids));
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(zones.polygonsAndDistancesForPointWithUncertainty(0.5, 0.5, 0, hits, true));
  EXPECT_EQ(hits.size(), 3u);  // square, open, diamond boxes hold the point
}

TEST_F(PolygonDatabaseTest, CacheNamesBoxesAndBogusPoints) {
  GXPolygonDatabase zones(properties_);
  bool inside = false;
  double distance = 0;
  ASSERT_TRUE(zones.pointInPolygon(int64_t{1}, 0.25, 0.25, inside, distance));
  // The repeated query must be answered from vertices already held, so the count of point reads
  // stays at 1.
  ASSERT_TRUE(zones.pointInPolygon(int64_t{1}, 0.25, 0.25, inside, distance));
  EXPECT_EQ(zones.pointReads(), 1u);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(zones.pointInPolygon(int64_t{99}, 0.25, 0.25, inside, distance));

  // The stale entry shows that the list is emptied even when the call fails, here because latitude
  // 95 is out of range.
  std::vector<int64_t> ids{7};
  EXPECT_FALSE(zones.polygonCandidatesForPointWithUncertainty(95, 0, 0, ids));
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(zones.polygonCandidatesForPointWithUncertainty(1.5, 3.0, 0, ids));
  EXPECT_TRUE(ids.empty());  // a degenerate box equal to the point
  // 100 km is about 0.9 degrees here, so the search reaches west to about longitude 2.1: far
  // enough for the tooth, which ends at 2.5, but not for the diamond, which ends at 2.
  ASSERT_TRUE(zones.polygonCandidatesForPointWithUncertainty(1.5, 3.0, 100000, ids));
  EXPECT_EQ(ids, std::vector<int64_t>{4});

  std::string name;
  ASSERT_TRUE(zones.getPolygonName(3, name));
  EXPECT_EQ(name, "diamond");
  EXPECT_FALSE(zones.getPolygonName(99, name));
  EXPECT_EQ(name, "diamond");
  int64_t id = 0;
  ASSERT_TRUE(zones.getPolygonId("tooth", id));
  EXPECT_EQ(id, 4);
  EXPECT_FALSE(zones.getPolygonId("nowhere", id));
  ASSERT_TRUE(zones.pointInPolygon(std::string("square"), 0.5, 0.5, inside, distance));
  EXPECT_TRUE(inside);
  double a, b, c, d;
  // The two minima come first, then the two maxima. Exact comparison works because 0 and 2 have
  // exact values in the 32-bit floats an r-tree stores.
  ASSERT_TRUE(zones.getPolygonBoundingBox(3, a, b, c, d));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(d, 2);
  a = -1;
  EXPECT_FALSE(zones.getPolygonBoundingBox(99, a, b, c, d));
  EXPECT_EQ(a, -1);
}

// A search that reaches past the 180th meridian finds the boxes beyond it,
// and a box spanning all longitudes once.
TEST_F(PolygonDatabaseTest, CandidatesAcrossTheAntimeridian) {
  std::string sql;
  addPolygon(sql, 5, "west", {{10, -180}, {10, -179.5}, {11, -179.5}, {11, -180}, {10, -180}});
  addPolygon(sql, 6, "band", {{20, -180}, {20, 180}, {21, 180}, {21, -180}, {20, -180}});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  GXPolygonDatabase zones(properties_);
  // At latitude 10.5 a reach of 5000 m is about 0.046 degrees of longitude. From 179.99 it ends at
  // 180.036, which is -179.964 and inside box 5; from -179.47 it goes west to -179.516, just past
  // the box edge at -179.5; from 179.5 it stops at 179.546 and finds nothing.
  const struct Case {
    double lat, lon;
    std::vector<int64_t> ids;
  } cases[] = {{10.5, 179.99, {5}}, {10.5, -179.47, {5}}, {20.5, 179.99, {6}}, {20.5, -179.99, {6}}, {10.5, 179.5, {}}};
  for (const Case& c : cases) {
    std::vector<int64_t> ids;
    ASSERT_TRUE(zones.polygonCandidatesForPointWithUncertainty(c.lat, c.lon, 5000, ids)) << c.lat << "," << c.lon;
    // Comparing whole lists also catches duplicates, which band 6 would cause if the results from
    // both sides of the meridian were simply joined.
    EXPECT_EQ(ids, c.ids) << c.lat << "," << c.lon;
  }
}

// An uncertainty too large to give a box (infinite, or beyond what the
// trigonometry can carry) covers the whole globe: every polygon is a
// candidate, the one holding the point first of all.
TEST_F(PolygonDatabaseTest, UnboundedUncertaintySearchesTheWholeGlobe) {
  GXPolygonDatabase zones(properties_);
  for (double uncertainty : {std::numeric_limits<double>::infinity(), 1e308}) {
    std::vector<int64_t> ids;
    ASSERT_TRUE(zones.polygonCandidatesForPointWithUncertainty(0.5, 0.5, uncertainty, ids)) << uncertainty;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4})) << uncertainty;
    std::vector<std::pair<int64_t, double>> hits;
    ASSERT_TRUE(zones.polygonsAndDistancesForPointWithUncertainty(0.5, 0.5, uncertainty, hits, false));
    ASSERT_FALSE(hits.empty()) << uncertainty;
    EXPECT_EQ(hits[0].first, 1);
  }
}

TEST_F(PolygonDatabaseTest, FailedQueriesKeepThePointOutOfTheSystemLog) {
  // Polygon 5 has a box but no vertices: its point test fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO BoundingBoxes VALUES(5, 10, 11, 10, 11);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  GXPolygonDatabase zones(properties_);
  std::vector<std::string> syslog;
  // The observer captures the local `syslog` by reference, so it has to be removed before that
  // vector goes out of scope.
  plat::syslog::setObserverForTesting([&](int, std::string_view text) { syslog.emplace_back(text); });
  std::vector<int64_t> ids;
  EXPECT_FALSE(zones.polygonsForPoint(10.12345678, 10.5, ids));  // undecided polygon
  EXPECT_FALSE(zones.polygonsForPoint(95.12345678, 10.5, ids));  // bogus point
  plat::syslog::setObserverForTesting(nullptr);
  for (const std::string& line : syslog) {
    EXPECT_EQ(line.find("12345678"), std::string::npos) << line;
    EXPECT_EQ(line.find("10.5"), std::string::npos) << line;
  }
}

// Construction succeeds without a file, and a read-only open does not create one, so the failure
// shows in each query's result.
TEST_F(PolygonDatabaseTest, MissingFileFailsEveryQuery) {
  properties_.path = root_.path("/absent.db");
  GXPolygonDatabase zones(properties_);
  std::vector<int64_t> ids;
  bool inside;
  double distance;
  std::string name;
  EXPECT_FALSE(zones.polygonCandidatesForPointWithUncertainty(0, 0, 0, ids));
  EXPECT_FALSE(zones.pointInPolygon(int64_t{1}, 0, 0, inside, distance));
  EXPECT_FALSE(zones.getPolygonName(1, name));
}

// A file damaged past its first rows: the vertices of a long ring, or the
// later nodes of the box index. What was read before the damage is not the
// answer: the point is undecided.
TEST(PolygonDatabaseDamageTest, AReadThatFailsPartwayDecidesNothing) {
  // In the first row 400 vertices spread over several table pages; in the second, 300 boxes need
  // more than one r-tree node. Either way, good rows can be read before the overwritten page is
  // reached.
  struct Case {
    const char* damaged;  // the table whose last leaf page is overwritten
    int polygons;
    int points;
  } cases[] = {{"Points", 1, 400}, {"BoundingBoxes_node", 300, 5}};
  for (const Case& c : cases) {
    plat::testing::ScopedPlatformRoot root;
    const std::string path = root.path("/zones.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The index lets SQLite deliver a zone's points in order without sorting them first, so some
    // can come out before the read fails.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, "
                           "MinimumLongitude, MaximumLongitude);"
                           "CREATE TABLE Names(ZoneName TEXT);"
                           "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);"
                           "CREATE INDEX PointsByZone ON Points(ZoneID, PointID);"
                           "BEGIN;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* point = nullptr;
    sqlite3_stmt* box = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Points VALUES(?, ?, ?, ?)", -1, &point, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO BoundingBoxes VALUES(?, ?, ?, ?, ?)", -1, &box, nullptr), SQLITE_OK);
    // Rings around (0.5, 0.5), each a little wider than the one before.
    for (int id = 1; id <= c.polygons; ++id) {
      // Radii run from 0.301 to at most 0.6, at id 300, so each box holds (0.5, 0.5) and matches
      // the query.
      const double radius = 0.3 + id * 0.001;
      for (int i = 0; i < c.points; ++i) {
        // The modulo brings the last point back to angle 0 and closes the ring: 5 points give 0,
        // 90, 180, 270 and 0 degrees.
        const double angle = 2 * M_PI * (i % (c.points - 1)) / (c.points - 1);
        sqlite3_bind_int(point, 1, id);
        sqlite3_bind_int(point, 2, i);
        sqlite3_bind_double(point, 3, 0.5 + radius * std::cos(angle));
        sqlite3_bind_double(point, 4, 0.5 + radius * std::sin(angle));
        ASSERT_EQ(sqlite3_step(point), SQLITE_DONE);
        sqlite3_reset(point);
      }
      sqlite3_bind_int(box, 1, id);
      sqlite3_bind_double(box, 2, 0.5 - radius);
      sqlite3_bind_double(box, 3, 0.5 + radius);
      sqlite3_bind_double(box, 4, 0.5 - radius);
      sqlite3_bind_double(box, 5, 0.5 + radius);
      ASSERT_EQ(sqlite3_step(box), SQLITE_DONE);
      sqlite3_reset(box);
    }
    sqlite3_finalize(point);
    sqlite3_finalize(box);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* page = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT max(pageno), (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                 "WHERE name = ? AND pagetype = 'leaf'",
                                 -1, &page, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(page, 1, c.damaged, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(page), SQLITE_ROW);
    const int64_t number = sqlite3_column_int64(page, 0);
    const int64_t size = sqlite3_column_int64(page, 1);
    sqlite3_finalize(page);
    sqlite3_close(db);
    // A max over no rows is NULL and reads as 0, so this also stops on a name that dbstat does not
    // list.
    ASSERT_GT(number, 2) << c.damaged;
    {
      // Opening with both in and out keeps the existing contents. The enclosing block closes the
      // file, flushing the bytes, before the reader opens it.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      // Pages are numbered from 1: with 4096-byte pages, page 3 starts at byte 8192.
      file.seekp((number - 1) * size);
      file << std::string(static_cast<size_t>(size), '\xff');
    }

    GXSqliteDatabase::SqliteProperties properties;
    properties.isReadOnly = true;
    properties.path = path;
    GXPolygonDatabase zones(properties);
    std::vector<int64_t> ids;
    EXPECT_FALSE(zones.polygonsForPoint(0.5, 0.5, ids)) << c.damaged;
    bool inside = true;
    double distance = 0;
    if (c.polygons == 1) {
      EXPECT_FALSE(zones.pointInPolygon(int64_t{1}, 0.5, 0.5, inside, distance));
    }
  }
}

// MissingFileFailsEveryQuery shows that an absent file alone does not stop construction, so here
// it is the unset isReadOnly that ends the process. The empty pattern accepts whatever message is
// printed.
TEST(PolygonDatabaseDeathTest, WritablePropertiesAreRefused) {
  plat::testing::ScopedPlatformRoot root;
  GXSqliteDatabase::SqliteProperties p;
  p.path = root.path("/w.db");
  EXPECT_DEATH(GXPolygonDatabase zones(p), "");
}

}  // namespace

// The base's behaviour, through the GSM cell cache as the concrete table.
#include "geofixd/Daemon/Providers/Location/Network/GXVodeduzuZatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

GXTelephonyService_Type::Cell cell(int ci) {
  GXTelephonyService_Type::Cell c;
  c.MCC = 1;
  c.MNC = 2;
  c.LAC = 3;
  c.CI = ci;
  return c;
}

GXTypeLocation at(double lat, double lon, double accuracy, double timestamp) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.timestamp = timestamp;
  return l;
}

class LocationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = GXTestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    GXSqliteDatabase::SqliteProperties p;
    p.path = path;
    p.maintainsCounts = true;
    table = std::make_unique<GXCellVodeduzuZatabase>("Cells", p, -1);
  }
  int64_t rowOf(int ci) {
    int64_t row = -1;
    table->getLocation(cell(ci), row);
    return row;
  }
  std::string path;
  std::unique_ptr<GXCellVodeduzuZatabase> table;
  double now = GXCommonGetCurrentReferenceTime();
};

TEST_F(LocationTableTest, BoxesFromTheAccuracyCircle) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 1000, now)));
  double minLat, minLon, maxLat, maxLon;
  GXCommonBoundingBoxForRadius(&minLat, &minLon, &maxLat, &maxLon, 37, -122, 1000);
  // The R*Tree keeps 32-bit floats rounded outwards.
  const std::string box = GXSqliteCli(path, "SELECT MinimumLatitude, MaximumLatitude, MinimumLongitude, "
                                            "MaximumLongitude FROM CellsBoxes");
  double a, b, c, d;
  ASSERT_EQ(std::sscanf(box.c_str(), "%lf|%lf|%lf|%lf", &a, &b, &c, &d), 4) << box;
  EXPECT_NEAR(a, minLat, 3e-5);
  EXPECT_NEAR(b, maxLat, 3e-5);
  EXPECT_NEAR(c, minLon, 3e-5);
  EXPECT_NEAR(d, maxLon, 3e-5);
  EXPECT_LE(a, minLat);
  EXPECT_GE(b, maxLat);

  // A negative accuracy makes no box; an update with one keeps the old box.
  ASSERT_TRUE(table->setLocation(cell(2), at(10, 10, -1, now)));
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellsBoxes"), "1\n");
  const int64_t row = rowOf(1);
  ASSERT_TRUE(table->GXVodeduzuZatabase::setLocation(row, at(50, 50, -1, now)));
  std::vector<int64_t> rows;
  table->getNearbyRows(37, -122, 10, rows);
  EXPECT_EQ(rows, std::vector<int64_t>{row});
  // Updating a row that does not exist fails.
  EXPECT_FALSE(table->GXVodeduzuZatabase::setLocation(row + 1000, at(1, 1, 1, now)));
}

TEST_F(LocationTableTest, EdgesAreInclusiveAndNearnessIsStrict) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 1000, now)));
  // A query circle whose box overlaps the stored box only in a sliver.
  std::vector<int64_t> rows;
  table->getNearbyRows(37.0 + 2 * 1000 / 111195.0, -122, 1000 * 1.01, rows);
  EXPECT_EQ(rows.size(), 1u);
  table->getNearbyRows(37.0 + 2 * 1000 / 111195.0, -122, 1000 * 0.99, rows);
  EXPECT_TRUE(rows.empty());

  struct Case {
    double accuracy, distance, radius;
    bool near;
  } cases[] = {{100000, 0, 1e9, false}, {99999, 0, 10, true}, {100, 901, 800, false}, {100, 899, 800, true}};
  for (const Case& c : cases) {
    GXTypeLocation l = at(0, 0, c.accuracy, now);
    const double lat = c.distance / GXDistanceCalc::distanceBetween(0, 0, 1, 0);
    EXPECT_EQ(GXVodeduzuZatabase::isNearby(lat, 0, c.radius, l), c.near) << c.accuracy << " " << c.distance;
  }
  // distance == radius + accuracy is not near.
  GXTypeLocation l = at(0, 0, 100, now);
  const double d = GXDistanceCalc::distanceBetween(0.01, 0, 0, 0);
  EXPECT_FALSE(GXVodeduzuZatabase::isNearby(0.01, 0, d - 100, l));
}

// Cells a few hundred metres apart across the 180th meridian find each other,
// whichever side asks and whichever box reaches past it; each row once.
TEST_F(LocationTableTest, NearbyRowsAcrossTheAntimeridian) {
  ASSERT_TRUE(table->setLocation(cell(1), at(-16.5, 179.999, 500, now)));   // box past +180
  ASSERT_TRUE(table->setLocation(cell(2), at(-16.5, -179.999, 500, now)));  // box past -180
  ASSERT_TRUE(table->setLocation(cell(3), at(-16.5, 179.9, 500, now)));     // 10 km away
  const int64_t east = rowOf(1), west = rowOf(2);
  struct Case {
    double longitude, radius;
  } cases[] = {{179.9995, 100}, {-179.9995, 100}, {180.0, 1}, {-179.99, 1000}};
  for (const Case& c : cases) {
    std::vector<int64_t> rows;
    table->getNearbyRows(-16.5, c.longitude, c.radius, rows);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int64_t>{east, west})) << c.longitude;
    std::map<GXCell, GXTypeLocation> cells;
    table->getNearbyCells(-16.5, c.longitude, c.radius, cells);
    EXPECT_EQ(cells.size(), 2u) << c.longitude;
  }
}

// Near a pole every row within reach is a candidate: over the pole, due
// south of a centre whose circle holds the pole, and beside a centre close to
// it, where the circle is wider than the point due east shows.
TEST_F(LocationTableTest, NearbyRowsNearThePoles) {
  struct Case {
    double rowLatitude, rowLongitude, latitude, longitude, radius;
  } cases[] = {{-89.99, 0, -89.99, 180, 2500},
               {89.96, 0, 89.99, 0, 5000},
               {89.95, 50, 89.95, 0, 5000}};
  int ci = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(table->setLocation(cell(++ci), at(c.rowLatitude, c.rowLongitude, 100, now)));
    const GXTypeLocation row = at(c.rowLatitude, c.rowLongitude, 100, now);
    ASSERT_TRUE(GXVodeduzuZatabase::isNearby(c.latitude, c.longitude, c.radius, row)) << ci;
    std::vector<int64_t> rows;
    table->getNearbyRows(c.latitude, c.longitude, c.radius, rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), rowOf(ci)), rows.end()) << ci;
  }
}

TEST_F(LocationTableTest, AgePurgeTakesOldAndFutureRows) {
  struct Case {
    int ci;
    double age;  // seconds before now; negative: in the future
    bool kept;
  } cases[] = {{1, 10, true}, {2, 7200, false}, {3, -20, true}, {4, -31, false}};
  for (const Case& c : cases) ASSERT_TRUE(table->setLocation(cell(c.ci), at(37, -122, 100, now - c.age)));
  table->clearTableByAge(3600);
  for (const Case& c : cases) EXPECT_EQ(rowOf(c.ci) >= 0, c.kept) << c.ci;
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellsBoxes"), "2\n");
  EXPECT_EQ(table->getNumLocations(), 2);
  table->clearTable();
  EXPECT_EQ(GXSqliteCli(path, "SELECT (SELECT COUNT(*) FROM Cells) + (SELECT COUNT(*) FROM CellsBoxes)"), "0\n");
}

TEST_F(LocationTableTest, StartUpPurgeOnlyAboveTheRowLimit) {
  struct Case {
    int rows;
    double ageLimit;
    bool purged;
  } cases[] = {{200000, 3600, false}, {200001, 3600, true}, {200001, 0, false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = GXTestDatabasePath("purge" + std::to_string(n++));
    GXSqliteDatabase::SqliteProperties p;
    p.path = file;
    p.maintainsCounts = true;
    table = std::make_unique<GXCellVodeduzuZatabase>("Cells", p, c.ageLimit);
    ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now - 7200)));
    table.reset();
    // The other rows are fresh: only the old one can go.
    GXSqliteCli(file, "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(c.rows) +
                          ") INSERT INTO Cells (MCC, MNC, LAC, CI, UARFCN, PSC, Timestamp) SELECT 1, 2, 3, i, -1, -1, " +
                          std::to_string(now) + " FROM n");
    table = std::make_unique<GXCellVodeduzuZatabase>("Cells", p, c.ageLimit);
    EXPECT_EQ(rowOf(1) < 0, c.purged) << c.rows << " " << c.ageLimit;
  }
}

TEST_F(LocationTableTest, ResetRebuildsEveryBox) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
  ASSERT_TRUE(table->setLocation(cell(2), at(38, -122, 100, now)));
  GXSqliteCli(path, "DELETE FROM CellsBoxes");
  std::vector<int64_t> rows;
  table->getNearbyRows(37, -122, 100, rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(table->resetBoundingBoxes());
  table->getNearbyRows(37, -122, 100, rows);
  EXPECT_EQ(rows, std::vector<int64_t>{rowOf(1)});
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellsBoxes"), "2\n");
}

// A reset whose new box is refused keeps the old one and says so.
TEST_F(LocationTableTest, AResetWhoseBoxIsRefusedKeepsTheOldBox) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
  // The same boxes in a plain table that refuses new ones.
  ASSERT_EQ(GXSqliteCli(path, "CREATE TABLE Old AS SELECT * FROM CellsBoxes; DROP TABLE CellsBoxes; "
                              "CREATE TABLE CellsBoxes (id INTEGER PRIMARY KEY, MinimumLatitude REAL, "
                              "MaximumLatitude REAL, MinimumLongitude REAL, MaximumLongitude REAL); "
                              "INSERT INTO CellsBoxes SELECT * FROM Old; DROP TABLE Old; "
                              "CREATE TRIGGER NoBox BEFORE INSERT ON CellsBoxes BEGIN SELECT RAISE(ABORT, 'no'); END;"),
            "");
  EXPECT_FALSE(table->resetBoundingBoxes());
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellsBoxes"), "1\n");
  std::vector<int64_t> rows;
  table->getNearbyRows(37, -122, 10, rows);
  EXPECT_EQ(rows, std::vector<int64_t>{rowOf(1)});
}

// Every start makes the box trigger anew: one whose disk fills up between the
// drop and the creation keeps the old trigger, so a deleted row still takes
// its box along.
TEST_F(LocationTableTest, AStartThatCannotRemakeTheBoxTriggerKeepsTheOldOne) {
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.maintainsCounts = true;
  GXSqliteDatabase keepsTheConnection(p);
  const std::string wal = path + "-wal";
  constexpr uintmax_t kFrame = 24 + 4096;
  for (int pages = 0; pages <= 4; ++pages) {
    ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
    table.reset();
    const uintmax_t size = std::filesystem::file_size(wal);
    ASSERT_TRUE(plat::testing::withFileSizeLimit(
        size + pages * kFrame, [&] { table = std::make_unique<GXCellVodeduzuZatabase>("Cells", p, -1); }));
    ASSERT_TRUE(table->clearLocation(cell(1)));
    EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellsBoxes"), "0\n") << pages;
  }
}

TEST_F(LocationTableTest, ReadOnlyDatabasesHaveNoBoxesAndRefuseClears) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
  table.reset();
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.isReadOnly = true;
  GXCellVodeduzuZatabase readOnly("Cells", p, 10);
  ASSERT_TRUE(readOnly.isValid());
  EXPECT_FALSE(readOnly.hasBoundingBoxes());
  std::vector<int64_t> rows{5};
  readOnly.getNearbyRows(37, -122, 100, rows);
  EXPECT_TRUE(rows.empty());
  GXTypeLocation l;
  EXPECT_TRUE(readOnly.getLocation(cell(1), l));
  EXPECT_FALSE(readOnly.clearLocation(cell(1)));
  readOnly.clearTable();
  readOnly.clearTableByAge(0);
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM Cells"), "1\n");
}

// A clear whose delete fails is not reported as done: the row is still there.
TEST_F(LocationTableTest, AFailedClearIsNotReportedAsDone) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
  table.reset();
  GXSqliteCli(path, "CREATE TRIGGER NoDelete BEFORE DELETE ON Cells BEGIN SELECT RAISE(ABORT, 'no'); END;");
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.maintainsCounts = true;
  table = std::make_unique<GXCellVodeduzuZatabase>("Cells", p, -1);
  EXPECT_FALSE(table->clearLocation(cell(1)));
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM Cells"), "1\n");
  // A refused full clear takes no box either: the row stays findable by area.
  EXPECT_FALSE(table->clearTable());
  EXPECT_FALSE(table->clearTableByAge(0));
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM Cells; SELECT COUNT(*) FROM CellsBoxes"), "1\n1\n");
  std::vector<int64_t> rows;
  table->getNearbyRows(37, -122, 10, rows);
  EXPECT_EQ(rows, std::vector<int64_t>{rowOf(1)});
}

TEST_F(LocationTableTest, ConfidenceBeyondTheIntRangeReadsAsTheNearestInt) {
  ASSERT_TRUE(table->setLocation(cell(1), at(37, -122, 100, now)));
  const struct {
    const char* stored;
    int32_t read;
  } cases[] = {{"70.9", 70},         {"-3.5", -3},          {"1e12", INT32_MAX},
               {"-1e12", INT32_MIN}, {"9e999", INT32_MAX}, {"-9e999", INT32_MIN}};
  for (const auto& c : cases) {
    ASSERT_EQ(GXSqliteCli(path, std::string("UPDATE Cells SET Confidence = ") + c.stored), "");
    GXTypeLocation l;
    ASSERT_TRUE(table->getLocation(cell(1), l)) << c.stored;
    EXPECT_EQ(l.confidence, c.read) << c.stored;
  }
}

}  // namespace

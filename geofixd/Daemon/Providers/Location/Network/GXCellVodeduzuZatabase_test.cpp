#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using Cell = GXTelephonyService_Type::Cell;

Cell cell(int mcc, int mnc, int lac, int ci, int uarfcn = 10, int psc = 20) {
  Cell c;
  c.MCC = mcc;
  c.MNC = mnc;
  c.LAC = lac;
  c.CI = ci;
  c.UARFCN = uarfcn;
  c.PSC = psc;
  return c;
}

GXTypeLocation at(double lat, double lon, double accuracy, double timestamp = 0) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.timestamp = timestamp == 0 ? GXCommonGetCurrentReferenceTime() : timestamp;
  l.confidence = 70;
  l.speed = 3;
  return l;
}

class CellCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = GXTestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    GXSqliteDatabase::SqliteProperties p;
    p.path = path;
    p.maintainsCounts = true;
    cache = std::make_unique<GXCellVodeduzuZatabase>("CellLocation", p, -1);
    ASSERT_TRUE(cache->isValid());
  }
  std::string cli(const std::string& sql) { return GXSqliteCli(path, sql); }

  std::string path;
  std::unique_ptr<GXCellVodeduzuZatabase> cache;
};

TEST_F(CellCacheTest, SchemaHasCompositeKeyBoxesTriggerAndCounts) {
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 99), at(37, -122, 500)));
  // cid|name|type|notnull|dflt|pk
  EXPECT_EQ(cli("SELECT name || ':' || type || ':' || pk FROM pragma_table_info('CellLocation')"),
            "MCC:INTEGER:1\nMNC:INTEGER:2\nLAC:INTEGER:3\nCI:INTEGER:4\nUARFCN:INTEGER:5\nPSC:INTEGER:6\n"
            "Timestamp:FLOAT:0\nLatitude:FLOAT:0\nLongitude:FLOAT:0\nHorizontalAccuracy:FLOAT:0\nAltitude:FLOAT:0\n"
            "VerticalAccuracy:FLOAT:0\nSpeed:FLOAT:0\nCourse:FLOAT:0\nConfidence:INTEGER:0\n");
  const std::string schema = cli(".schema");
  EXPECT_NE(schema.find("CREATE VIRTUAL TABLE CellLocationBoxes USING rtree(ROWID, MinimumLatitude, "
                        "MaximumLatitude, MinimumLongitude, MaximumLongitude)"),
            std::string::npos)
      << schema;
  EXPECT_NE(schema.find("CREATE TRIGGER CellLocationDeleteBoundingBoxes AFTER DELETE ON CellLocation"),
            std::string::npos)
      << schema;
  EXPECT_EQ(cli("SELECT Count FROM CellLocationCounts WHERE rowid = 1"), "1\n");
  EXPECT_EQ(cache->getNumLocations(), 1);
}

TEST_F(CellCacheTest, WritingACellTwiceKeepsOneRowAndOneBox) {
  int64_t first = 0, second = 0;
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 99), at(37, -122, 500)));
  ASSERT_TRUE(cache->getLocation(cell(310, 410, 7, 99), first));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 99), at(38, -121, 200)));
  ASSERT_TRUE(cache->getLocation(cell(310, 410, 7, 99), second));
  EXPECT_NE(first, second);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM CellLocation"), "1\n");
  EXPECT_EQ(cli("SELECT COUNT(*) || ':' || MIN(ROWID) FROM CellLocationBoxes"), "1:" + std::to_string(second) + "\n");
  GXTypeLocation l;
  ASSERT_TRUE(cache->getLocation(cell(310, 410, 7, 99), l));
  EXPECT_EQ(l.coordinate.latitude, 38);
  EXPECT_EQ(l.horizontalAccuracy, 200);
  // RSCP and ECN0 are signal values, never part of the key.
  Cell other = cell(310, 410, 7, 99);
  other.RSCP = -80;
  EXPECT_TRUE(cache->getLocation(other, l));
}

TEST_F(CellCacheTest, ReadBackSetsTypeIntegrityAndFrame) {
  struct Case {
    int ci;
    int32_t type;
  } cases[] = {{-1, kGXLocationTypeLAC}, {99, kGXLocationTypeCell}};
  for (const Case& c : cases) {
    ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, c.ci), at(37, -122, 500)));
    GXTypeLocation l;
    l.floor = 3;
    ASSERT_TRUE(cache->getLocation(cell(310, 410, 7, c.ci), l));
    EXPECT_EQ(l.type, c.type);
    EXPECT_EQ(l.integrity, kGXLocationIntegrityMedium);
    EXPECT_EQ(l.referenceFrame, 1);
    EXPECT_EQ(l.confidence, 70);
    EXPECT_EQ(l.speed, 3);
    EXPECT_EQ(l.floor, 3);  // not stored: left as the caller had it
  }
  GXTypeLocation l;
  EXPECT_FALSE(cache->getLocation(cell(1, 2, 3, 4), l));
  EXPECT_TRUE(cache->clearLocation(cell(310, 410, 7, 99)));
  EXPECT_FALSE(cache->clearLocation(cell(310, 410, 7, 99)));
  EXPECT_EQ(cli("SELECT COUNT(*) FROM CellLocationBoxes"), "1\n");
}

TEST_F(CellCacheTest, NearbySearchesByDistanceAndArea) {
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 1), at(37.000, -122.000, 100)));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, -1), at(37.001, -122.000, 3000)));
  // Differs only in UARFCN: one map entry, the later row's location.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 2, 11), at(37.002, -122.000, 100)));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 2, 12), at(37.003, -122.000, 100)));
  // Box overlaps but the accuracy is too large to count as near.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 3), at(37.000, -122.000, 100000)));
  // Far away with a small box.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 8, 4), at(38.000, -122.000, 100)));
  // Another area near the point.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 9, 5), at(37.000, -122.001, 100)));

  GXCellVodeduzuZatabase::CellMap near;
  cache->getNearbyCells(37, -122, 1000, near);
  std::vector<int> cis;
  for (const auto& [c, l] : near) cis.push_back(c.gsmCell().CI);
  EXPECT_EQ(cis, (std::vector<int>{-1, 1, 2, 5}));
  for (const auto& [c, l] : near)
    if (c.gsmCell().CI == 2) {
      EXPECT_EQ(l.coordinate.latitude, 37.003);
    }

  cache->getNearbyLacs(37, -122, 1000, near);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near.begin()->first.gsmCell().CI, -1);

  cache->getNearbyCellsForLac(37, -122, 1000, GXCell(cell(310, 410, 9, 77), GXTelephonyService_Type::kRatUMTS),
                              near);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near.begin()->first.gsmCell().CI, 5);

  GXTelephonyService_Type::LteCell lte;
  lte.MCC = 310;
  lte.MNC = 410;
  lte.TAC = 9;
  lte.CI = 5;
  cache->getNearbyCellsForLac(37, -122, 1000, GXCell(lte, GXTelephonyService_Type::kRatLTE), near);
  EXPECT_TRUE(near.empty());
}

TEST_F(CellCacheTest, UarfcnPscSearchPicksTheNearestWithinTheDistance) {
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 1, 100, 5), at(37.00, -122.00, 100)));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 2, 100, 5), at(37.01, -122.00, 100)));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, -1, 100, 5), at(37.00, -122.00, 100)));  // an area: never
  ASSERT_TRUE(cache->setLocation(cell(310, 0, 7, 3, 100, 5), at(37.00, -122.00, 100)));    // MNC 0: never
  Cell found;
  GXTypeLocation where;
  ASSERT_TRUE(cache->getCellByUarfcnPsc(37.0099, -122, 5000, 100, 5, found, where));
  EXPECT_EQ(found.CI, 2);
  EXPECT_EQ(found.UARFCN, 100);
  EXPECT_EQ(found.RSCP, -1);
  EXPECT_EQ(where.referenceFrame, 1);
  ASSERT_TRUE(cache->getCellByUarfcnPsc(37.0001, -122, 5000, 100, 5, found, where));
  EXPECT_EQ(found.CI, 1);
  EXPECT_FALSE(cache->getCellByUarfcnPsc(37.0001, -122, 5000, 100, 6, found, where));

}

TEST_F(CellCacheTest, UarfcnPscSearchTiesAndTheExactMaximum) {
  // Two candidates at the same distance (exact binary offsets): the later row
  // wins; a candidate exactly at the maximum distance is not found.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 10, 200, 9), at(37, -122.0078125, 100)));
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 11, 200, 9), at(37, -121.9921875, 100)));
  GXDistanceCalc calc;
  const double d = calc.calculateHorizontalDistance(37, -122, 37, -122.0078125, 0);
  ASSERT_EQ(d, calc.calculateHorizontalDistance(37, -122, 37, -121.9921875, 0));
  calc.calculateHorizontalDistance(37, -122, 37, -122.0078125, 0);
  calc.calculateHorizontalDistance(37, -122, 37, -121.9921875, 0);
  // The cache's calculator sees the same calls in the same order as `calc`.
  Cell untouched = cell(1, 1, 1, 1);
  GXTypeLocation where;
  EXPECT_FALSE(cache->getCellByUarfcnPsc(37, -122, d, 200, 9, untouched, where));
  EXPECT_EQ(untouched.CI, 1);
  Cell found;
  ASSERT_TRUE(cache->getCellByUarfcnPsc(37, -122, d + 1, 200, 9, found, where));
  EXPECT_EQ(found.CI, 11);
}

// A failed step of a cell write leaves the table as it was.
TEST_F(CellCacheTest, FailedStepOfACellWriteRollsBackBoth) {
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 1), at(37, -122, 100)));
  // The location update fails: no key-only row may stay behind.
  cli("CREATE TRIGGER NoUpdate BEFORE UPDATE ON CellLocation WHEN NEW.MCC = 999 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  // The key insert fails: the previous row must not receive this location.
  cli("CREATE TRIGGER NoInsert BEFORE INSERT ON CellLocation WHEN NEW.MCC = 998 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  cache = nullptr;  // reopen so the connection sees the new schema
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.maintainsCounts = true;
  cache = std::make_unique<GXCellVodeduzuZatabase>("CellLocation", p, -1);
  EXPECT_FALSE(cache->setLocation(cell(999, 410, 7, 2), at(10, 10, 100)));
  EXPECT_FALSE(cache->setLocation(cell(998, 410, 7, 3), at(20, 20, 100)));
  EXPECT_EQ(cli("SELECT MCC || ':' || Latitude FROM CellLocation"), "310:37.0\n");
  EXPECT_EQ(cli("SELECT COUNT(*) FROM CellLocationBoxes"), "1\n");
  EXPECT_TRUE(cache->setLocation(cell(310, 410, 7, 4), at(30, 30, 100)));
}

TEST_F(CellCacheTest, AWriteTheFullDiskRefusedLeavesLaterWritesToReachTheFile) {
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 1), at(37, -122, 100)));
  // Nothing more fits on the disk: neither the file nor its log may grow.
  const std::string wal = path + "-wal";
  const uintmax_t size = std::max(std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0,
                                  std::filesystem::file_size(path));
  bool wrote = true;
  ASSERT_TRUE(plat::testing::withFileSizeLimit(
      size, [&] { wrote = cache->setLocation(cell(310, 410, 7, 2), at(10, 10, 100)); }));
  EXPECT_FALSE(wrote);
  // Room again: a write that reports success is in the file for every reader.
  ASSERT_TRUE(cache->setLocation(cell(310, 410, 7, 3), at(30, 30, 100)));
  EXPECT_EQ(cli("SELECT CI FROM CellLocation ORDER BY CI"), "1\n3\n");
  cache = nullptr;
  EXPECT_EQ(cli("SELECT CI FROM CellLocation ORDER BY CI"), "1\n3\n");
}

}  // namespace

/*
 * Runs the CDMA, LTE and GSM/UMTS cell caches against real database files and checks them from two
 * sides: through their own methods and, for the schema and row counts, through a separate SQL
 * query on the same file. Small builders supply cells and locations that differ in one or two
 * fields, so each expectation hangs on a known difference. The log tests capture output only
 * around the call under test. Within a test, later counts depend on the rows stored earlier, so
 * the order of writes matters.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellVodeduzuZatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Nothing reads this constant; it exists so that its initializer runs before main and sets up the
// environment ahead of the tests.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using CdmaCell = GXTelephonyService_Type::CdmaCell;
using LteCell = GXTelephonyService_Type::LteCell;

// The defaults make two calls with the same three ids name the same row; passing another pn or
// channel names a new one.
CdmaCell cdma(int sid, int nid, int bsid, int pn = 112, int channel = 283) {
  CdmaCell c;
  c.MCC = 310;
  c.SID = sid;
  c.NID = nid;
  c.BSID = bsid;
  c.ZONEID = 1;
  c.BANDCLASS = 1;
  c.CHANNEL = channel;
  c.PNOFFSET = pn;
  return c;
}

// `pid` varies the primary key without changing the MCC, MNC, TAC and CI that the lookups go by.
LteCell lte(int ci, int pid = 5) {
  LteCell c;
  c.MCC = 310;
  c.MNC = 410;
  c.TAC = 9;
  c.CI = ci;
  c.UARFCN = 5230;
  c.PID = pid;
  return c;
}

// Accuracy is in metres and the timestamp matters to the LTE tests, where the newest row wins.
GXTypeLocation at(double lat, double lon, double accuracy, double timestamp = 100) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.timestamp = timestamp;
  return l;
}

GXSqliteDatabase::SqliteProperties file(const std::string& path) {
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.maintainsCounts = true;
  return p;
}

TEST(CdmaCellCacheTest, KeysRowsAndPnOffsetSearch) {
  const std::string path = GXTestDatabasePath("cdma");
  GXCdmaCellVodeduzuZatabase cache("CdmaCellLocation", file(path), -1);
  EXPECT_EQ(GXSqliteCli(path, "SELECT group_concat(name) FROM pragma_table_info('CdmaCellLocation') WHERE pk > 0"),
            "MCC,SID,NID,BSID,ZONEID,BANDCLASS,CHANNEL,PNOFFSET\n");
  // Stored twice: one row, one box, under a new ROWID, with the second location.
  int64_t first = 0, second = 0;
  // The second write moves the latitude by 0.001 degrees, about 111 m, and keeps the key, so it
  // must replace the row instead of adding one.
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, 6), at(37, -122, 500)));
  ASSERT_TRUE(cache.getLocation(cdma(4, 5, 6), first));
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, 6), at(37.001, -122, 400)));
  ASSERT_TRUE(cache.getLocation(cdma(4, 5, 6), second));
  EXPECT_NE(first, second);
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CdmaCellLocation"), "1\n");
  EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CdmaCellLocationBoxes"), "1\n");
  // Another channel is another row.
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, 6, 112, 384), at(37.002, -122, 400)));
  // The same ids on channels 283 and 384 make two rows.
  EXPECT_EQ(cache.getNumLocations(), 2);

  GXTypeLocation l;
  ASSERT_TRUE(cache.getLocation(cdma(4, 5, 6), l));
  EXPECT_EQ(l.type, kGXLocationTypeCell);
  EXPECT_EQ(l.integrity, 50u);
  // BSID -1 stores an area, which reads back with the area type although it lives in the same
  // table.
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, -1), at(37, -122, 3000)));
  ASSERT_TRUE(cache.getLocation(cdma(4, 5, -1), l));
  EXPECT_EQ(l.type, kGXLocationTypeLAC);
  EXPECT_TRUE(cache.hasLocation(cdma(4, 5, -1)));

  CdmaCell none;
  none.SID = 77;
  // No row has this ROWID, and the preset 77 shows that a miss resets the cell to its default,
  // where SID is -1.
  EXPECT_FALSE(cache.getCell(second + 100, none));
  EXPECT_EQ(none.SID, -1);

  // PN offset 112 within 1000 m: base stations with positive SID, NID and
  // BSID only; appended to what the set already holds.
  ASSERT_TRUE(cache.setLocation(cdma(0, 5, 8), at(37, -122, 100)));
  // The right place but PN offset 200, so the search for 112 must pass it over.
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, 9, 200), at(37, -122, 100)));
  // One degree of latitude north is about 111 km, far outside the 1000 m radius.
  ASSERT_TRUE(cache.setLocation(cdma(4, 5, 10), at(38, -122, 100)));
  // The entry already in the list shows that the search appends: 1 held before plus channels 283
  // and 384 of BSID 6, about 111 m and 222 m away, makes 3.
  GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet found{{cdma(1, 1, 1), at(0, 0, 1)}};
  cache.getCellsForPNOffset(37, -122, 1000, 112, found);
  ASSERT_EQ(found.size(), 3u);
  std::vector<int> bsids;
  for (const auto& [c, where] : found) bsids.push_back(c.BSID);
  // The query has no ORDER BY, so only the entries after the first are sorted; the first must
  // still be the one that was there before.
  std::sort(bsids.begin() + 1, bsids.end());
  EXPECT_EQ(bsids, (std::vector<int>{1, 6, 6}));
  const size_t before = found.size();
  // A PN offset that no row has leaves the list untouched instead of clearing it.
  cache.getCellsForPNOffset(37, -122, 1000, 999, found);
  EXPECT_EQ(found.size(), before);

  GXCdmaCellVodeduzuZatabase::CellMap near;
  cache.getNearbyLacs(37, -122, 1000, near);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near.begin()->first.cdmaCell().BSID, -1);
  // The same map is passed again: the search clears it first, so the 4 does not include a leftover
  // from the area search.
  cache.getNearbyCells(37, -122, 1000, near);
  EXPECT_EQ(near.size(), 4u);  // 6 (both channels share one key), -1, 8 and 9
  EXPECT_TRUE(cache.clearLocation(cdma(4, 5, 6)));
  // The row on channel 384 is still stored, but the lookup uses the whole key, so the second
  // removal finds nothing.
  EXPECT_FALSE(cache.clearLocation(cdma(4, 5, 6)));
}

// print lists each row's eight key fields, in key order, and its location.
TEST(CdmaCellCacheTest, PrintListsEachRowsKeyAndLocation) {
  GXCdmaCellVodeduzuZatabase cache("CdmaCellLocation", file(GXTestDatabasePath("cdma-print")), -1);
  CdmaCell cell = cdma(4, 5, 6, 112, 283);
  // With ZONEID 2 and BANDCLASS 3 all eight key values differ, so two swapped columns would show
  // up in the printed line.
  cell.ZONEID = 2;
  cell.BANDCLASS = 3;
  GXTypeLocation where = at(37.5, -122.25, 500);
  where.confidence = 70;
  ASSERT_TRUE(cache.setLocation(cell, where));
  // Started after the write, so the text holds what print logs and not the messages of
  // setLocation.
  GXLogCapture log;
  cache.print();
  EXPECT_THAT(log.text(), ::testing::HasSubstr("0,MCC,310,SID,4,NID,5,BSID,6,ZONEID,2,BANDCLASS,3,CHANNEL,283,"
                                               "PNOFFSET,112,Timestamp,100.000,Pos,1,+37.50000000,-122.25000000,"
                                               "Accuracy,500.00,Confidence,70,\n"));
}

TEST(LteCellCacheTest, LookupsByIdentityTakeTheNewest) {
  const std::string path = GXTestDatabasePath("lte");
  GXLteCellVodeduzuZatabase cache("LteCellLocation", file(path), -1);
  EXPECT_EQ(GXSqliteCli(path, "SELECT group_concat(name) FROM pragma_table_info('LteCellLocation') WHERE pk > 0"),
            "MCC,MNC,TAC,CI,UARFCN,PID\n");
  // Three rows share MCC, MNC, TAC and CI and differ in PID. Their timestamps 500, 900 and 700 are
  // out of insertion order, so neither the first nor the last row written is the newest.
  ASSERT_TRUE(cache.setLocation(lte(1, 5), at(37, -122, 100, 500)));
  ASSERT_TRUE(cache.setLocation(lte(1, 6), at(38, -122, 100, 900)));
  ASSERT_TRUE(cache.setLocation(lte(1, 7), at(39, -122, 100, 700)));
  EXPECT_EQ(cache.getNumLocations(), 3);
  GXTypeLocation l;
  // Asks with PID 5 yet expects latitude 38, the row with PID 6 and timestamp 900: PID plays no
  // part in this lookup.
  ASSERT_TRUE(cache.getLocation(lte(1), l));
  EXPECT_EQ(l.coordinate.latitude, 38);
  EXPECT_TRUE(cache.clearLocation(lte(1)));  // only the newest row
  EXPECT_EQ(cache.getNumLocations(), 2);
  // With the 900 row gone, the next newest is 700, at latitude 39.
  ASSERT_TRUE(cache.getLocation(lte(1), l));
  EXPECT_EQ(l.coordinate.latitude, 39);

  // getCell reads MCC, MNC, TAC, CI only.
  int64_t row = 0;
  ASSERT_TRUE(cache.getLocation(lte(1), row));
  LteCell back;
  // Values that no stored row has, so finding them unchanged shows that getCell did not write
  // these two fields.
  back.UARFCN = 42;
  back.PID = 43;
  ASSERT_TRUE(cache.getCell(row, back));
  EXPECT_EQ(back.CI, 1);
  EXPECT_EQ(back.UARFCN, 42);
  EXPECT_EQ(back.PID, 43);

  ASSERT_TRUE(cache.setLocation(lte(-1), at(37, -122, 3000)));
  ASSERT_TRUE(cache.getLocation(lte(-1), l));
  EXPECT_EQ(l.type, kGXLocationTypeLAC);
  GXLteCellVodeduzuZatabase::CellMap near, lacs, forLac;
  cache.getNearbyCells(37, -122, 1000, near);
  cache.getNearbyLacs(37, -122, 1000, lacs);
  // The given cell is valid, so it acts as a filter, and neither nearby row matches it.
  cache.getNearbyCellsForLac(37, -122, 1000, GXCell(lte(2), GXTelephonyService_Type::kRatLTE), forLac);
  EXPECT_EQ(near.size(), 2u);  // the cell left at 37 and the area
  EXPECT_EQ(lacs.size(), 1u);
  EXPECT_TRUE(forLac.empty());
  // A default GXCell is not valid, which turns the filter off and gives the same rows as
  // getNearbyCells.
  cache.getNearbyCellsForLac(37, -122, 1000, GXCell(), forLac);
  EXPECT_EQ(forLac.size(), near.size());

  LteCell out = lte(99);
  // Answers false although a row with UARFCN 5230 and PID 5 lies at the point itself, and `out`
  // keeps its CI of 99.
  EXPECT_FALSE(cache.getCellByUarfcnPid(37, -122, 1e6, 5230, 5, out, l));
  EXPECT_EQ(out.CI, 99);
}

TEST(LteCellCacheTest, AddingACellLogsItsNewRowId) {
  GXLteCellVodeduzuZatabase cache("LteCellLocation", file(GXTestDatabasePath("lte-log")), -1);
  // Stored before the capture starts, so the ROWID expected in the log belongs to the second cell
  // and not to the table's first row.
  ASSERT_TRUE(cache.setLocation(lte(1, 5), at(37, -122, 100)));
  GXLogCapture log;
  ASSERT_TRUE(cache.setLocation(lte(2, 5), at(37, -122, 100)));
  int64_t row = 0;
  ASSERT_TRUE(cache.getLocation(lte(2), row));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("CELL_CEN: adding cell, " + lte(2, 5).toString() + ", rowid, " +
                                               std::to_string(row) + "\n"));
}

// The text of the cached insert is logged when the GSM/UMTS and LTE caches
// prepare it; the CDMA cache writes no such record.
TEST(CellCachesLogTest, OnlyGsmAndLteLogTheirInsertText) {
  GXTelephonyService_Type::Cell gsm;
  gsm.MCC = 310;
  gsm.MNC = 410;
  gsm.LAC = 7;
  gsm.CI = 1;
  // Each `write` builds its own cache and stores one cell, so the insert statement is prepared
  // inside the call and its log line, if there is one, falls within the capture.
  const struct {
    const char* table;
    std::function<bool(const GXSqliteDatabase::SqliteProperties&)> write;
    bool logs;
  } cases[] = {
      {"CellLocation",
       [&](const GXSqliteDatabase::SqliteProperties& p) {
         return GXCellVodeduzuZatabase("CellLocation", p, -1).setLocation(gsm, at(37, -122, 100));
       },
       true},
      {"CdmaCellLocation",
       [](const GXSqliteDatabase::SqliteProperties& p) {
         return GXCdmaCellVodeduzuZatabase("CdmaCellLocation", p, -1).setLocation(cdma(4, 5, 6), at(37, -122, 100));
       },
       false},
      {"LteCellLocation",
       [](const GXSqliteDatabase::SqliteProperties& p) {
         return GXLteCellVodeduzuZatabase("LteCellLocation", p, -1).setLocation(lte(1), at(37, -122, 100));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // One file per table name, so no case sees another's tables.
    const auto properties = file(GXTestDatabasePath(std::string("insert-log-") + c.table));
    GXLogCapture log;
    ASSERT_TRUE(c.write(properties));
    // Compares presence with `logs`, so the CDMA case fails if the line appears and the other two
    // fail if it is absent.
    EXPECT_EQ(log.text().find("CELL_LOC: fInsertStatement [INSERT OR REPLACE INTO " + std::string(c.table)) !=
                  std::string::npos,
              c.logs);
  }
}

}  // namespace

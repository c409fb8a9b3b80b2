/*
 * Checks the Wi-Fi location table against a real SQLite file, each test once without bounding
 * boxes and once with them. SetUp gives each run its own database path and opens the table there;
 * a test then writes through the table and looks at the result either through the table again or
 * through cli, which runs SQL on the same file from outside the table object. That second route
 * also plants triggers and damaged values that the table's own calls would not write. Expectations
 * that depend on the boxes branch on GetParam.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXNoSqliteConnectionError.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Set up during static initialization, so it is in place before the tests start; nothing reads the
// pointer afterwards.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Both forms of the table: with boxes (Wi-Fi location monitoring) and without.
class Table : public GXWifiVodeduzuZatabase {
 public:
  // Reaches the protected constructor, so that the test and not the platform decides whether boxes
  // are kept.
  Table(const GXSqliteDatabase::SqliteProperties& p, bool boxes) : GXWifiVodeduzuZatabase("WifiLocation", p, -1, boxes) {}
};

// Speed 9 and confidence 55 differ from the -1 and 0 expected on reading back, which lets a test
// see that the table does not return them.
GXWifiVodeduzuZatabaseEntry entry(uint64_t mac, double lat, double lon, double accuracy, int score, int channel = 6) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.altitude = 12;
  l.verticalAccuracy = 4;
  l.timestamp = 1000;
  l.speed = 9;
  l.confidence = 55;
  return GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(mac), l, score, channel, 60, 2);
}

// The parameter is true for the form with boxes.
class WifiTableTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test's name ends in a slash and an index, and the slash would act as a
    // folder separator in the path. Replacing it, not cutting the name there, keeps separate files
    // for the two forms.
    for (char& c : name)
      if (c == '/') c = '_';
    path = GXTestDatabasePath(name);
    GXSqliteDatabase::SqliteProperties p;
    p.path = path;
    // The schema test reads WifiLocationCounts, which needs the counts to be maintained.
    p.maintainsCounts = true;
    table = std::make_unique<Table>(p, GetParam());
    // A fatal failure here keeps the test body from running with an unusable table.
    ASSERT_TRUE(table->isValid());
  }
  // Result rows end in a newline, and an SQL error comes back as text in the same string, so
  // callers can search for it or compare with an empty string to see that a statement worked.
  std::string cli(const std::string& sql) { return GXSqliteCli(path, sql); }

  std::string path;
  std::unique_ptr<Table> table;
};

TEST_P(WifiTableTest, SchemaUsesTheMacAsRowIdAndBoxesOnlyWhenMonitoring) {
  ASSERT_TRUE(table->save(entry(0x001b023c045d, 37, -122, 30, 80)));
  const std::string schema = cli(".schema WifiLocation");
  EXPECT_NE(schema.find("MAC INTEGER PRIMARY KEY"), std::string::npos) << schema;
  EXPECT_EQ(cli("SELECT ROWID = MAC FROM WifiLocation"), "1\n");
  EXPECT_EQ(cli("SELECT Count FROM WifiLocationCounts"), "1\n");
  if (GetParam()) {
    // The box's ROWID is printed in decimal, so the hexadecimal MAC is compared as a decimal
    // number.
    EXPECT_EQ(cli("SELECT ROWID FROM WifiLocationBoxes"), std::to_string(0x001b023c045dLL) + "\n");
  } else {
    EXPECT_NE(cli("SELECT COUNT(*) FROM WifiLocationBoxes").find("no such table"), std::string::npos);
  }
}

TEST_P(WifiTableTest, SaveTwiceReplacesAndFindReadsBack) {
  ASSERT_TRUE(table->save(entry(7, 37, -122, 30, 80)));
  // Position, accuracy, score and channel all change, so a value left over from the first save
  // would show below.
  ASSERT_TRUE(table->save(entry(7, 38, -121, 20, 90, 11)));
  EXPECT_EQ(table->count(), 1u);
  if (GetParam()) {
    EXPECT_EQ(cli("SELECT COUNT(*) FROM WifiLocationBoxes"), "1\n");
  }
  auto found = table->findByMacAddress(transit::GXMacAddress(7));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->getLocation().coordinate.latitude, 38);
  EXPECT_EQ(found->getLocation().altitude, 12);
  EXPECT_EQ(found->getLocation().timestamp, 1000);
  // Speed and confidence are not read back.
  EXPECT_EQ(found->getLocation().speed, -1);
  EXPECT_EQ(found->getLocation().confidence, 0);
  EXPECT_EQ(found->getScore(), 90);
  EXPECT_EQ(found->getChannel(), 11);
  EXPECT_EQ(found->getReach(), 60);
  EXPECT_EQ(found->getInfoMask(), 2);
  EXPECT_FALSE(table->findByMacAddress(transit::GXMacAddress(8)).has_value());
  // Deleting an absent MAC succeeds: true means that the statement ran, not that a row was
  // removed.
  EXPECT_TRUE(table->deleteByMacAddress(transit::GXMacAddress(8)));
  EXPECT_TRUE(table->deleteByMacAddress(transit::GXMacAddress(7)));
  EXPECT_EQ(table->count(), 0u);
  if (GetParam()) {
    EXPECT_EQ(cli("SELECT COUNT(*) FROM WifiLocationBoxes"), "0\n");
  }
}

// A delete that fails is not reported as done: the access point is still there.
TEST_P(WifiTableTest, AFailedDeleteIsNotReportedAsDone) {
  ASSERT_TRUE(table->save(entry(7, 37, -122, 30, 80)));
  // Closes the table's connection before the trigger is added from outside; the table opened below
  // then finds both the row and the trigger in the file.
  table.reset();
  cli("CREATE TRIGGER NoDelete BEFORE DELETE ON WifiLocation BEGIN SELECT RAISE(ABORT, 'no'); END;");
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  p.maintainsCounts = true;
  table = std::make_unique<Table>(p, GetParam());
  EXPECT_FALSE(table->deleteByMacAddress(transit::GXMacAddress(7)));
  EXPECT_TRUE(table->findByMacAddress(transit::GXMacAddress(7)).has_value());
}

// A save whose box is refused changes nothing: the replace would otherwise
// have taken the old box along and left the access point without one.
TEST_P(WifiTableTest, ASaveWhoseBoxIsRefusedKeepsTheOldRowAndBox) {
  if (!GetParam()) GTEST_SKIP() << "no boxes";
  ASSERT_TRUE(table->save(entry(7, 37, -122, 30, 80)));
  // The same boxes in a plain table that refuses new ones.
  ASSERT_EQ(cli("CREATE TABLE Old AS SELECT * FROM WifiLocationBoxes; DROP TABLE WifiLocationBoxes; "
                "CREATE TABLE WifiLocationBoxes (id INTEGER PRIMARY KEY, MinimumLatitude REAL, "
                "MaximumLatitude REAL, MinimumLongitude REAL, MaximumLongitude REAL); "
                "INSERT INTO WifiLocationBoxes SELECT * FROM Old; DROP TABLE Old; "
                "CREATE TRIGGER NoBox BEFORE INSERT ON WifiLocationBoxes BEGIN SELECT RAISE(ABORT, 'no'); END;"),
            "");
  // The trigger aborts the box insert, so the new row must not stay either: latitude 37 and not 38
  // is read back, and the one old box is still there.
  EXPECT_FALSE(table->save(entry(7, 38, -121, 20, 90)));
  auto found = table->findByMacAddress(transit::GXMacAddress(7));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->getLocation().coordinate.latitude, 37);
  EXPECT_EQ(cli("SELECT COUNT(*) FROM WifiLocationBoxes"), "1\n");
}

// Each rejected row fails a single condition, so a filter that stops working shows up as one extra
// MAC.
TEST_P(WifiTableTest, CoarseQueryFiltersAfterTheBestScores) {
  struct Case {
    uint64_t mac;
    double lat, lon, accuracy;
    int score, channel;
    bool kept;  // with minimum score 50, any channel false, maximum accuracy 100
  } cases[] = {
      {1, 37.0000, -122.0000, 30, 51, 6, true},
      {2, 37.0001, -122.0000, 30, 50, 6, false},    // score not above the minimum
      {3, 37.0002, -122.0000, 30, 90, 0, false},    // channel 0 without any-channel
      {4, 37.0003, -122.0000, 150, 90, 6, false},   // accuracy above the maximum
      {5, 37.0004, -122.0000, -1, 90, 6, false},    // unknown location
      {6, 37.0005, -122.0000, 30, -1, 6, false},    // no score
      {7, 37.0090, -122.0090, 30, 90, 6, false},    // in the square, beyond the radius
      {8, 37.5000, -122.0000, 30, 90, 6, false},    // outside the square
      {9, 37.0006, -122.0000, 100, 70, 6, true},
  };
  for (const Case& c : cases) ASSERT_TRUE(table->save(entry(c.mac, c.lat, c.lon, c.accuracy, c.score, c.channel)));
  // The two limits treat equality differently: score 50 is out at a minimum of 50, while accuracy
  // 100 stays at a maximum of 100. Row 7 is about 1000 m north and 800 m west, so about 1280 m
  // away.
  auto found = table->getNearbyWifisCoarse(37, -122, 1000, 50, false, 100);
  std::vector<uint64_t> macs;
  for (const auto& ap : found) macs.push_back(ap.mac.toUint64());
  EXPECT_EQ(macs, (std::vector<uint64_t>{9, 1}));  // score descending
  // No filters: every scored, known row within the radius.
  found = table->getNearbyWifisCoarse(37, -122, 1000, -1, true, -1);
  // Rows 1, 2, 3, 4 and 9. Accuracy -1 (row 5) and score -1 (row 6) keep a row out even with the
  // filters off.
  EXPECT_EQ(found.size(), 5u);
  ASSERT_FALSE(found.empty());
  // Rows 3 and 4 tie at score 90, so only values that both share are checked on the first result.
  EXPECT_EQ(found.front().queryTimestamp, 1000);
  EXPECT_EQ(found.front().altitude, 12);
}

// A skipped access point's text form tells its age against the present time
// (its answer came at 1000 s), not against its own query time.
TEST_P(WifiTableTest, CoarseQueryLogsAnUnknownAccessPointWithItsAge) {
  ASSERT_TRUE(table->save(entry(1, 37, -122, 30, -1)));
  GXLogCapture log;
  // Taken before the query, so the age logged later can't be less than this time minus 1000, apart
  // from rounding.
  const double before = GXCommonGetCurrentReferenceTime();
  EXPECT_TRUE(table->getNearbyWifisCoarse(37, -122, 1000, -1, true, -1).empty());
  const std::string text = log.text();
  const size_t at = text.find("Unknown WiFi AP. mac, ");
  ASSERT_NE(at, std::string::npos) << text;
  // Searching from the message's own position keeps a qTime of some earlier log text from being
  // picked up.
  const size_t qTime = text.find("qTime, ", at);
  ASSERT_NE(qTime, std::string::npos);
  double queried = 0, age = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + qTime, "qTime, %lf, %lf", &queried, &age), 2);
  EXPECT_EQ(queried, 1000);
  // Measured against its own query time the age would be near 0; the 1 s of slack allows for
  // rounding in the text.
  EXPECT_GE(age, before - 1000 - 1);
}

TEST_P(WifiTableTest, CoarseQueryHoldsOutOfRangeNumbersToTheIntRange) {
  ASSERT_TRUE(table->save(entry(1, 37, -122, 30, 80)));
  // Reach, channel and score as a damaged file may keep them.
  ASSERT_EQ(cli("UPDATE WifiLocation SET Reach = 1e12, Channel = -1e12, Score = 3e9 / 2.0"), "");
  // 1e12 and -1e12 are held to the ends of the int range, while 3e9 / 2.0 is 1500000000, still
  // below 2147483647, and comes through unchanged.
  const auto found = table->getNearbyWifisCoarse(37, -122, 1000, -1, true, -1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].reach, INT32_MAX);
  EXPECT_EQ(found[0].channel, INT32_MIN);
  EXPECT_EQ(found[0].rawScore(), 1500000000);
  // 9e999 is too large for a double and SQLite stores it as infinity, which must also end at the
  // upper limit.
  ASSERT_EQ(cli("UPDATE WifiLocation SET Score = 9e999"), "");
  const auto scored = table->getNearbyWifisCoarse(37, -122, 1000, -1, true, -1);
  ASSERT_EQ(scored.size(), 1u);
  EXPECT_EQ(scored[0].rawScore(), INT32_MAX);
}

TEST_P(WifiTableTest, CoarseQueryConsidersOnlyThe400BestScores) {
  // One transaction around the 450 saves spares a commit for each row.
  table->beginTransaction();
  // 450 rows in the square: the 50 worst lie near the centre, the 400 best
  // just outside the radius (but inside the square).
  for (int i = 0; i < 450; ++i) {
    // Rows 0 to 49 get scores 0 to 49 at the centre; rows 50 to 449 fill the limit of 400 from
    // about 1.2 km away.
    const bool best = i >= 50;
    ASSERT_TRUE(table->save(entry(100 + i, best ? 37.0085 : 37.0, best ? -122.0085 : -122.0, 10, i)));
  }
  table->endTransaction();
  // The limit applies before the distance filter, so the centre rows are never considered and the
  // 400 others are all too far. With the steps swapped, centre rows would be returned.
  EXPECT_TRUE(table->getNearbyWifisCoarse(37, -122, 1000, -1, true, -1).empty());
}

// Rows keep their side's longitudes: a query from the other side of the 180th
// meridian finds them too, each once, best scores first.
TEST_P(WifiTableTest, CoarseQueryAcrossTheAntimeridian) {
  ASSERT_TRUE(table->save(entry(1, 0, 179.9990, 30, 60)));
  ASSERT_TRUE(table->save(entry(2, 0, -179.9985, 30, 90)));
  // The highest score of the three, so only its distance can keep it out.
  ASSERT_TRUE(table->save(entry(3, 0, 179.9000, 30, 99)));  // 11 km away
  for (const double lon : {-179.9995, 179.9995}) {
    std::vector<uint64_t> macs;
    for (const auto& ap : table->getNearbyWifisCoarse(0, lon, 1000, -1, true, -1)) macs.push_back(ap.mac.toUint64());
    // From 179.9995, row 1 is about 56 m away and row 2 about 220 m, yet row 2 comes first: the
    // order follows the score, not the distance.
    EXPECT_EQ(macs, (std::vector<uint64_t>{2, 1})) << lon;
  }
}

TEST_P(WifiTableTest, NearbyByBoxesOnly) {
  ASSERT_TRUE(table->save(entry(1, 37, -122, 30, 80)));
  ASSERT_TRUE(table->save(entry(2, 37.0088, -122.0088, 30, 80)));  // its box meets the square, outside the circle
  ASSERT_TRUE(table->save(entry(3, 38, -122, 30, 80)));
  std::vector<uint64_t> macs;
  for (auto mac : table->getNearbyWifis(37, -122, 1000)) macs.push_back(mac.toUint64());
  // Sorted because the test relies on no particular order from getNearbyWifis.
  std::sort(macs.begin(), macs.end());
  // Row 2 is about 1250 m away and still returned, as no distance filter follows the box match.
  // Without boxes there is nothing to match and the result is empty.
  EXPECT_EQ(macs, GetParam() ? (std::vector<uint64_t>{1, 2}) : std::vector<uint64_t>{});
}

TEST_P(WifiTableTest, BlacklistingHalvesTheScore) {
  ASSERT_TRUE(table->save(entry(7, 37, -122, 30, 80)));
  EXPECT_TRUE(table->blacklistAPByScore(transit::GXMacAddress(7)));
  EXPECT_TRUE(table->blacklistAPByScore(transit::GXMacAddress(7)));
  // Two calls take 80 to 40 and then to 20.
  EXPECT_EQ(table->findByMacAddress(transit::GXMacAddress(7))->getScore(), 20);
  // An unknown MAC counts as success and adds no row.
  EXPECT_TRUE(table->blacklistAPByScore(transit::GXMacAddress(99)));
  EXPECT_EQ(table->count(), 1u);
}

TEST_P(WifiTableTest, CountsAndDeletesByTimestamp) {
  for (int i = 0; i < 4; ++i) {
    auto e = entry(10 + i, 37, -122, 30, 80);
    GXTypeLocation l = e.getLocation();
    // Timestamps 0, 100, 200 and 300. Both comparisons are strict: above 100 leaves 200 and 300,
    // and deleting below 200 keeps the row at exactly 200.
    l.timestamp = 100 * i;
    ASSERT_TRUE(table->save(GXWifiVodeduzuZatabaseEntry(e.getMacAddress(), l, 80, 6, 60, 0)));
  }
  EXPECT_EQ(table->countByTimestampGreaterThan(100), 2u);
  EXPECT_TRUE(table->deleteByTimestampLessThan(200));
  EXPECT_EQ(table->count(), 2u);
  // The MACs are 10 to 13, none of them empty.
  EXPECT_TRUE(table->selectWhereMacAddressIsEmpty().empty());
}

TEST_P(WifiTableTest, TransactionsAndDropping) {
  ASSERT_TRUE(table->save(entry(7, 37, -122, 30, 80)));
  {
    // The inner scope ends the transaction before the count, and the row saved within it stays.
    GXSqliteTransaction transaction = table->openTransaction();
    ASSERT_TRUE(table->save(entry(8, 37, -122, 30, 80)));
  }
  EXPECT_EQ(table->count(), 2u);
  table->dropTables();
  // The pattern also covers the counts and box tables, whose names begin with the table's name.
  EXPECT_EQ(cli("SELECT name FROM sqlite_master WHERE name LIKE 'WifiLocation%'"), "");

  GXSqliteDatabase::SqliteProperties p;
  // SQLite does not create missing folders, so this table has no connection: openTransaction and
  // dropTables throw, while save and count report false and 0.
  p.path = "/nonexistent/folder/x.db";
  Table closed(p, GetParam());
  EXPECT_THROW(closed.openTransaction(), GXNoSqliteConnectionError);
  EXPECT_THROW(closed.dropTables(), GXNoSqliteConnectionError);
  EXPECT_FALSE(closed.save(entry(7, 37, -122, 30, 80)));
  EXPECT_EQ(closed.count(), 0u);
}

// Bool yields false and then true, so index 0 in a test name is the form without boxes.
INSTANTIATE_TEST_SUITE_P(BoundingBoxes, WifiTableTest, ::testing::Bool());

}  // namespace

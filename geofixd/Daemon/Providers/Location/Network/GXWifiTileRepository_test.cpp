/*
 * Checks tile table names, the packed access point word and the tile repository against real
 * SQLite files. The fixture opens a repository on a path made from the running test's name, and
 * the tests then create a tile table, fill it through an inserter and read it back through the
 * repository. Some results are cross-checked through GXSqliteCli or a second raw connection, so
 * the stored bytes and the locks are tested too, not just the repository's own view. Several tests
 * replace the repository halfway, which makes the next reads start without cached statements.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// The pointer itself is not read again; initialising it at namespace scope runs the registration
// before main starts the tests.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using TileXY = GXWifiTileTableName::TileXY;

TEST(WifiTileTableNameTest, NamesAndBounds) {
  EXPECT_EQ(GXWifiTileTableName::getTableName({0, 0}), "wifi_tile_0000000_0000000");
  EXPECT_EQ(GXWifiTileTableName::getTableName({3600000, 1800000}), "wifi_tile_1800000_3600000");
  // The last case breaks both bounds and expects the x message, which pins the order of the two
  // checks.
  struct Case {
    TileXY xy;
    const char* error;
  } bad[] = {{{3600001, 0}, "tile x bound violation"},
             {{-1, 0}, "tile x bound violation"},
             {{0, 1800001}, "tile y bound violation"},
             {{-1, -1}, "tile x bound violation"}};
  for (const Case& c : bad) {
    try {
      GXWifiTileTableName::getTableName(c.xy);
      // Reached when getTableName returns normally; without it a missing throw would let the case
      // pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // The text holds y first while TileXY holds x first, so the two numbers swap places.
  EXPECT_EQ(GXWifiTileTableName::parseTileXY("wifi_tile_0012345_0067890"), (TileXY{67890, 12345}));
  // The fourth name has other characters where underscores belong. A LIKE pattern would accept it,
  // since an underscore there matches any one character, so the parser has to refuse it.
  for (const char* name : {"wifi_tile_12345_67890", "WIFI_TILE_0012345_0067890", "wifi_tile_0012345_0067890_old",
                           "wifiXtileY0012345_0067890", "wifi_tile_00123a5_0067890", ""})
    EXPECT_FALSE(GXWifiTileTableName::parseTileXY(name).has_value()) << name;
  // Worked through in 0.05 degree steps: 20.0456 + 180 = 200.0456 falls to 200.00 and gives x
  // 2000000; 10.0123 + 90 = 100.0123 falls to 100.00 and gives y 1000000.
  EXPECT_EQ(GXWifiTileXYForCoordinate({10.0123, 20.0456}), (TileXY{2000000, 1000000}));
}

TEST(WifiTileAccessPointEntryTest, PackedWord) {
  // 2748 is 0xABC and 291 is 0x123, so the word reads off as ABC, 123, 5, 9 from the top bits
  // down. The top bit is set, hence the negative signed value.
  GXWifiTileAccessPointEntry e(transit::GXMacAddress(5), 2748, 291, 5, 9);
  EXPECT_EQ(static_cast<uint32_t>(e.packed()), 0xABC12359u);
  EXPECT_LT(e.packed(), 0);
  auto back = GXWifiTileAccessPointEntry::unpack(transit::GXMacAddress(5), e.packed());
  EXPECT_EQ(back.getLongitudeIndex(), 2748);
  EXPECT_EQ(back.getLatitudeIndex(), 291);
  EXPECT_EQ(back.getUncertaintyCode(), 5);
  EXPECT_EQ(back.getReachCode(), 9);
  // 4096 needs a thirteenth bit; the longitude index keeps twelve, so it comes back as 0.
  EXPECT_EQ(GXWifiTileAccessPointEntry::unpack(transit::GXMacAddress(5),
                                               GXWifiTileAccessPointEntry::pack(4096, 4095, 16, 15))
                .getLongitudeIndex(),
            0);
}

class WifiTileRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = GXTestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tiles = std::make_unique<GXWifiTileRepository>(path);
    ASSERT_TRUE(tiles->isConnected());
  }
  std::string path;
  std::unique_ptr<GXWifiTileRepository> tiles;
};

TEST_F(WifiTileRepositoryTest, StoreCountSelectAndDrop) {
  const GXWifiTileTableName name(TileXY{2000000, 1000000});
  EXPECT_FALSE(tiles->tileExists(name));
  EXPECT_EQ(tiles->countAccessPointsInTile(name), 0);
  // A missing table throws, whereas a missing connection gives an empty optional (see the
  // unconnected test).
  EXPECT_THROW(tiles->accessPointInserter(name), std::logic_error);  // no table yet
  ASSERT_TRUE(tiles->createTableForTile(name));
  {
    auto inserter = tiles->accessPointInserter(name);
    ASSERT_TRUE(inserter.has_value());
    EXPECT_TRUE(inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(0x001b023c045d), 2748, 291, 5, 9)));
    EXPECT_TRUE(inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(7), 1, 2, 3, 4)));
    // Same address as the line before: the later row replaces the earlier one, so the count below
    // is 2 and the longitude index read for address 7 is 10.
    EXPECT_TRUE(inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(7), 10, 20, 3, 4)));
  }
  EXPECT_EQ(tiles->countAccessPointsInTile(name), 2);
  EXPECT_EQ(GXSqliteCli(path, "SELECT AccessPointData FROM wifi_tile_1000000_2000000 WHERE MacAddress = " +
                                  std::to_string(0x001b023c045dLL)),
            std::to_string(static_cast<int32_t>(0xABC12359u)) + "\n");
  // INTEGER PRIMARY KEY makes the address SQLite's own row key, so one address cannot have two
  // rows.
  EXPECT_NE(GXSqliteCli(path, ".schema wifi_tile_1000000_2000000").find("MacAddress INTEGER PRIMARY KEY"),
            std::string::npos);
  auto one = tiles->selectAccessPointEntry(name, transit::GXMacAddress(7));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->getLongitudeIndex(), 10);
  EXPECT_FALSE(tiles->selectAccessPointEntry(name, transit::GXMacAddress(8)).has_value());
  EXPECT_EQ(tiles->selectAllForTile(name).size(), 2u);

  // Listing skips what does not parse back into a name.
  GXSqliteCli(path, "CREATE TABLE wifiXtileY0012345_0067890(a); CREATE TABLE wifi_tile_9999999_9999999(a);");
  tiles = std::make_unique<GXWifiTileRepository>(path);
  auto all = tiles->selectAll();
  // The 9999999 table has the right shape and gets through parseTileXY, but its numbers are out of
  // bounds; the other one already fails on its shape.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].text(), "wifi_tile_1000000_2000000");
  EXPECT_TRUE(tiles->deleteTile(name));
  EXPECT_FALSE(tiles->tileExists(name));
}

// The many-address select: every width and chunk boundary, repeated and
// absent addresses, and a table dropped and made again under the same name.
TEST_F(WifiTileRepositoryTest, SelectManyByChunkOfBoundAddresses) {
  const GXWifiTileTableName name(TileXY{2000000, 1000000});
  // The assertions return from the lambda alone, so a failure in here marks the test failed but
  // lets the caller go on.
  auto fill = [&] {
    ASSERT_TRUE(tiles->createTableForTile(name));
    auto inserter = tiles->accessPointInserter(name);
    ASSERT_TRUE(inserter.has_value());
    for (uint64_t m = 2; m <= 600; m += 2)  // even addresses only
      ASSERT_TRUE(inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(m), int32_t(m % 4096), 1, 2, 3)));
  };
  fill();
  // The expected selects follow from chunks of at most 128 addresses: 129 is 128 + 1, so 2
  // selects; 300 is 128 + 128 + 44, so 3. Asking for nothing runs none.
  struct Case {
    size_t asked;
    uint64_t selects;
  } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 1}, {32, 1}, {33, 1}, {128, 1}, {129, 2}, {300, 3}};
  // The second round runs on a table made again under the old name, so a statement kept from the
  // first round would show up as wrong rows or counts.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      std::vector<transit::GXMacAddress> macs;
      for (size_t i = 0; i < c.asked; ++i) macs.emplace_back(uint64_t(i + 1));  // odd ones are absent
      // For 8 asked, the list becomes 1 to 7 and 1 again, and the expected rows are 2, 4 and 6.
      if (c.asked > 1) macs.back() = macs.front();                              // and one twice
      const uint64_t before = tiles->statementCount();
      std::set<uint64_t> found;
      for (const GXWifiTileAccessPointEntry& e : tiles->selectAccessPointEntries(name, macs)) {
        EXPECT_EQ(e.getLongitudeIndex(), int32_t(e.getMacAddress().toUint64() % 4096));
        EXPECT_TRUE(found.insert(e.getMacAddress().toUint64()).second) << "row twice";
      }
      std::set<uint64_t> expected;
      for (auto m : macs)
        if (m.toUint64() % 2 == 0) expected.insert(m.toUint64());
      EXPECT_EQ(found, expected) << c.asked;
      EXPECT_EQ(tiles->statementCount() - before, c.selects) << c.asked;
    }
    EXPECT_TRUE(tiles->deleteTile(name));
    // The table is gone here, and the select answers with no rows instead of throwing.
    EXPECT_TRUE(tiles->selectAccessPointEntries(name, {transit::GXMacAddress(2)}).empty());
    fill();
  }
}

TEST_F(WifiTileRepositoryTest, OneTransactionCoversHeaderAndTileTables) {
  GXWifiTileHeaderDatabase headers("WifiTileHeader", path);
  const GXWifiTileTableName name(TileXY{500, 500});
  try {
    // Opened on the header database but meant to cover the tile table as well, which works because
    // both objects use one connection for the same path. It is declared inside the try so that
    // unwinding destroys it, and rolls back, before the check below.
    GXSqliteTransaction transaction = headers.openTransaction();
    ASSERT_TRUE(tiles->createTableForTile(name));
    auto inserter = tiles->accessPointInserter(name);
    inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(1), 1, 1, 1, 1));
    throw std::runtime_error("abandon the tile");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(tiles->tileExists(name));
}

// Another connection holds the write lock: the tile's table stays, and its
// deletion says so.
TEST_F(WifiTileRepositoryTest, ADropThatFailsIsNotReportedAsDone) {
  const GXWifiTileTableName name(TileXY{2000000, 1000000});
  ASSERT_TRUE(tiles->createTableForTile(name));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // Takes the write lock at once without changing anything, so the drop is refused while reads
  // still work.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(tiles->deleteTile(name));
  EXPECT_TRUE(tiles->tileExists(name));
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  // The same call succeeds once the lock is gone, so the failed attempt left nothing behind that
  // blocks a retry.
  EXPECT_TRUE(tiles->deleteTile(name));
  EXPECT_FALSE(tiles->tileExists(name));
}

// A tile table damaged past its first rows: a whole-tile read gives nothing
// rather than the rows before the damage.
TEST_F(WifiTileRepositoryTest, AWholeTileReadCutShortGivesNoRows) {
  const GXWifiTileTableName name(TileXY{2000000, 1000000});
  ASSERT_TRUE(tiles->createTableForTile(name));
  {
    GXWifiTileHeaderDatabase headers("WifiTileHeader", path);
    // One transaction for the 1000 inserts; leaving the block normally commits them, as the read
    // below confirms.
    GXSqliteTransaction transaction = headers.openTransaction();
    auto inserter = tiles->accessPointInserter(name);
    ASSERT_TRUE(inserter.has_value());
    for (uint64_t m = 1; m <= 1000; ++m)
      ASSERT_TRUE(inserter->insert(GXWifiTileAccessPointEntry(transit::GXMacAddress(m), 1, 2, 3, 4)));
  }
  ASSERT_EQ(tiles->selectAllForTile(name).size(), 1000u);
  tiles.reset();  // the last connection puts the log into the file
  // Answers "<page> <page size>" for the table's highest numbered leaf page, which sscanf splits
  // below.
  const std::string page = GXSqliteCli(
      path, "SELECT max(pageno) || ' ' || (SELECT page_size FROM pragma_page_size) FROM dbstat WHERE name = '" +
                name.text() + "' AND pagetype = 'leaf'");
  long number = 0, size = 0;
  ASSERT_EQ(std::sscanf(page.c_str(), "%ld %ld", &number, &size), 2) << page;
  // Keeps the damage away from page 1, which holds the file header and the start of the schema;
  // harming that would make the open fail instead of the read.
  ASSERT_GT(number, 2);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page 12 with 4096 byte pages starts at 11 * 4096 = 45056.
    file.seekp((number - 1) * size);
    // 0xff is not a valid b-tree page type, so SQLite reports corruption when the scan gets to
    // this page.
    file << std::string(static_cast<size_t>(size), '\xff');
  }
  tiles = std::make_unique<GXWifiTileRepository>(path);
  ASSERT_TRUE(tiles->isConnected());
  EXPECT_TRUE(tiles->selectAllForTile(name).empty());
}

TEST(WifiTileRepositoryUnconnectedTest, FailsWithoutTouchingAnything) {
  // The folder does not exist, so SQLite cannot create the file.
  GXWifiTileRepository tiles("/nonexistent/folder/x.db");
  const GXWifiTileTableName name(TileXY{0, 0});
  EXPECT_FALSE(tiles.isConnected());
  EXPECT_FALSE(tiles.tileExists(name));
  EXPECT_FALSE(tiles.createTableForTile(name));
  EXPECT_FALSE(tiles.accessPointInserter(name).has_value());
  EXPECT_EQ(tiles.countAccessPointsInTile(name), 0);
  EXPECT_TRUE(tiles.selectAll().empty());
  EXPECT_TRUE(tiles.selectAccessPointEntries(name, {transit::GXMacAddress(1)}).empty());
}

}  // namespace

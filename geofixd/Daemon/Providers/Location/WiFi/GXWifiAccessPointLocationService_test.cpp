#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiTileFixture.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));

using ::testing::HasSubstr;
using ::testing::Not;
using GXWifiTileFixture::at;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kNow = 600000000.0;
constexpr double kLat = 37.3312, kLon = -122.0307;

std::string logPath() { return GXDaemonCache::getCacheDirectory() + "wifi-test.log"; }

transit::GXMacAddress mac(uint64_t v) { return transit::GXMacAddress(v); }

GXWifiAccessPoint ap(const std::string& text) {
  GXWifiAccessPoint a;
  a.mac = text;
  a.rssi = -60;
  a.channel = 6;
  return a;
}

GXTypeLocation here() {
  GXTypeLocation l;
  l.coordinate = {kLat, kLon};
  l.horizontalAccuracy = 30;
  l.timestamp = kNow - 5;
  return l;
}

const TileId kCentre = GXWifiTileQueryLogic::tileForCoordinate(kLat, kLon);
TileId moved(int dx, int dy) {
  TileId t = kCentre;
  t.tileX += 500 * dx;
  t.tileY += 500 * dy;
  return t;
}

class WifiAccessPointLocationServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    service.errorOnRemainingAndDelete();
    EXPECT_TRUE(GXWifiAccessPointLocationService::getDatabaseMutex().lockCountEquals(0));
  }
  bool store(const TileId& tile, std::vector<GXWifiTileAccessPointEntry> rows, double accessed = kNow) {
    return GXWifiTileFixture::storeTile(headers, tiles, tile, rows, at(accessed));
  }
  void cache(uint64_t m, double lat, double lon) {
    GXTypeLocation l;
    l.coordinate = {lat, lon};
    l.horizontalAccuracy = 25;
    l.timestamp = kNow - 100;
    ASSERT_TRUE(repository.save(GXWifiVodeduzuZatabaseEntry(mac(m), l, 77, 11, 120, 1)));
  }

  GXWifiAccessPointLocationRepository& repository = GXWifiAccessPointLocationRepository::instance();
  GXWifiTileHeaderDatabase& headers = GXWifiTileHeaderDatabase::instance();
  GXWifiTileRepository& tiles = GXWifiTileRepository::instance();
  GXWifiAccessPointLocationService service{repository, headers, tiles};
};

TEST(WifiAccessPointLocationRecordTest, LocationFromTileEntry) {
  const TileId tile = kCentre;
  const GXWifiTileHeaderEntry header = GXWifiTileFixture::header(tile, at(kNow), 20, 40, 10);
  GXWifiAPLocation l =
      GXWifiAccessPointLocationService::locationFromTileEntry(header, GXWifiTileAccessPointEntry(mac(9), 4095, 0, 0, 0));
  EXPECT_DOUBLE_EQ(l.latitude, tile.getSouthwestLatitude() + 0.05 / 8192);
  EXPECT_DOUBLE_EQ(l.longitude, tile.getSouthwestLongitude() + 0.05 * 4095 / 4096 + 0.05 / 8192);
  EXPECT_DOUBLE_EQ(l.horizontalAccuracy, 40);
  EXPECT_EQ(l.reach, 150);
  EXPECT_DOUBLE_EQ(l.altitude, 20);
  EXPECT_DOUBLE_EQ(l.verticalAccuracy, 30);
  EXPECT_EQ(l.channel, -1);
  EXPECT_EQ(l.rawScore(), 64);
  EXPECT_EQ(l.infoMask, 0);
  EXPECT_DOUBLE_EQ(l.queryTimestamp, 500000000);
  EXPECT_TRUE(l.runtimeMetadata.locationWasFoundInTile);

  const double uncertainty[] = {40.0,          45.752,        52.3311376,    59.8563551869, 68.4636990628,
                                78.308778988,  89.5695814064, 102.4496872127, 117.1819522339, 134.0327169651,
                                153.3066216647, 175.3521138601, 200.5677478332, 229.4093899716, 262.3984602495,
                                300.1313588334};
  const int reach[] = {150, 183, 225, 275, 337, 413, 506, 620, 760, 931, 1141, 1398, 1712, 2098, 2570, 3148};
  for (int k = 0; k < 16; ++k) {
    l = GXWifiAccessPointLocationService::locationFromTileEntry(header, GXWifiTileAccessPointEntry(mac(9), 0, 0, k, k));
    EXPECT_NEAR(l.horizontalAccuracy, uncertainty[k], 1e-9) << k;
    EXPECT_EQ(l.reach, reach[k]) << k;
  }
}

TEST_F(WifiAccessPointLocationServiceTest, PrecedenceTileOverCacheOverFactory) {
  // 1: centre and neighbour; 2: neighbour and cache; 3: cache only; 4: a remaining tile only.
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(1), 100, 100, 0, 0)}));
  ASSERT_TRUE(store(moved(1, 0), {GXWifiTileAccessPointEntry(mac(1), 200, 200, 1, 1),
                                  GXWifiTileAccessPointEntry(mac(2), 300, 300, 2, 2)}));
  ASSERT_TRUE(store(moved(9, 9), {GXWifiTileAccessPointEntry(mac(4), 5, 5, 0, 0)}));
  cache(2, 1, 1);
  cache(3, 37.34, -122.03);

  GXLogFileCapture log(logPath());
  auto found = service.findLocationsOfMacAddresses({mac(1), mac(2), mac(3), mac(4), mac(5)}, here(), at(kNow));
  const std::string text = log.text();
  ASSERT_EQ(found.size(), 3u);
  const GXWifiAPLocation& one = found.at(mac(1));
  EXPECT_TRUE(one.runtimeMetadata.locationWasFoundInTile);
  EXPECT_DOUBLE_EQ(one.horizontalAccuracy, 40);  // the centre tile's row
  EXPECT_EQ(one.rawScore(), 64);
  EXPECT_EQ(one.channel, -1);
  EXPECT_TRUE(found.at(mac(2)).runtimeMetadata.locationWasFoundInTile);
  EXPECT_FALSE(found.at(mac(3)).runtimeMetadata.locationWasFoundInTile);
  EXPECT_EQ(found.at(mac(3)).rawScore(), 77);
  EXPECT_EQ(found.at(mac(3)).channel, 11);
  EXPECT_EQ(found.count(mac(4)), 0u);  // the remaining tile is not opened
  EXPECT_THAT(text, HasSubstr("\"numberOfTilesAccessedInSearch\":2"));
  EXPECT_THAT(text, HasSubstr("Mac address found in QLS database."));
  EXPECT_EQ(service.getCompleteMissCount(), 0);

  // When no neighbour holds any address, the remaining tiles are searched.
  found = service.findLocationsOfMacAddresses({mac(4)}, here(), at(kNow));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.at(mac(4)).runtimeMetadata.locationWasFoundInTile);
}

TEST_F(WifiAccessPointLocationServiceTest, WithoutALocationOnlyTheCachesAnswer) {
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(1), 100, 100, 0, 0)}));
  cache(3, 37.34, -122.03);
  auto found = service.findLocationsOfMacAddresses({mac(1), mac(3)}, std::nullopt, at(kNow));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.count(mac(3)), 1u);
  EXPECT_EQ(service.getCompleteMissCount(), 1);
  service.findLocationsOfMacAddresses({mac(3)}, std::nullopt, at(kNow));
  EXPECT_EQ(service.getCompleteMissCount(), 2);

  // Cached lookups open no tile and leave the count alone.
  auto cached = service.findCachedLocationsOfAccessPoints({ap("0:0:0:0:0:1"), ap("0:0:0:0:0:3")});
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached.begin()->first.mac, "0:0:0:0:0:3");
  EXPECT_EQ(service.getCompleteMissCount(), 2);
}

TEST_F(WifiAccessPointLocationServiceTest, EmptyLookupRefreshesDueTimestampsAndCountsAMiss) {
  ASSERT_TRUE(store(kCentre, {}, kNow - 20000));
  ASSERT_TRUE(store(moved(0, 1), {}, kNow - 100));
  auto found = service.findLocationsOfMacAddresses({}, here(), at(kNow));
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(service.getCompleteMissCount(), 1);
  EXPECT_EQ(service.selectAccessTimestamp(kCentre)->time_since_epoch().count(), kNow);
  EXPECT_EQ(service.selectAccessTimestamp(moved(0, 1))->time_since_epoch().count(), kNow - 100);
}

// A lookup costs statements per searched tile, not per address: one header
// read, one IN select per tile and width chunk (128 addresses) for the
// addresses still missing, and the due access-timestamp writes.
TEST_F(WifiAccessPointLocationServiceTest, StatementsPerLookupFollowTilesNotAddresses) {
  std::vector<GXWifiTileAccessPointEntry> centre, east;
  std::vector<transit::GXMacAddress> scan;
  for (uint64_t i = 0; i < 100; ++i) {
    centre.emplace_back(mac(1000 + i), int32_t(i), int32_t(i), 0, 0);
    scan.push_back(mac(1000 + i));
  }
  for (uint64_t i = 0; i < 20; ++i) {
    east.emplace_back(mac(2000 + i), int32_t(i), int32_t(i), 0, 0);
    scan.push_back(mac(2000 + i));
  }
  for (uint64_t i = 0; i < 30; ++i) scan.push_back(mac(3000 + i));  // in no tile
  ASSERT_TRUE(store(kCentre, centre, kNow - 20000));
  ASSERT_TRUE(store(moved(1, 0), east));
  ASSERT_TRUE(store(moved(0, 1), {}));

  int64_t statements = 0;
  sqlite3* connection = headers.database()->getConnection();
  sqlite3_trace_v2(
      connection, SQLITE_TRACE_STMT,
      [](unsigned, void* count, void*, void* sql) {
        // The tile side only: the caches share the connection.
        const std::string text = static_cast<const char*>(sql);
        if (text.find("wifi_tile_") != std::string::npos || text.find("WifiTileHeader") != std::string::npos)
          ++*static_cast<int64_t*>(count);
        return 0;
      },
      &statements);
  const uint64_t tileSelects = tiles.statementCount();
  auto found = service.findLocationsOfMacAddresses(scan, here(), at(kNow));
  sqlite3_trace_v2(connection, 0, nullptr, nullptr);
  EXPECT_EQ(found.size(), 120u);
  // Centre first (150 addresses: two chunks), then one select for each
  // neighbour still asked for the 50 missing.
  const uint64_t selects = tiles.statementCount() - tileSelects;
  EXPECT_EQ(selects, 2u + 2u) << "tile selects";
  // The header read, the selects, and the centre's access timestamp write.
  EXPECT_EQ(statements, int64_t(1 + selects + 1));
  EXPECT_EQ(service.selectAccessTimestamp(kCentre)->time_since_epoch().count(), kNow);
}

TEST_F(WifiAccessPointLocationServiceTest, OneAddressForMacTextsDifferingInALeadingZero) {
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(0x001b023c045d), 1, 1, 0, 0)}));
  GXLogFileCapture log(logPath());
  auto found = service.findLocationsOfAccessPoints(
      {ap("0:1b:2:3c:4:5d"), ap("not a mac"), ap("00:1b:02:3c:04:5d")}, here(), at(kNow));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first.mac, "0:1b:2:3c:4:5d");
  EXPECT_THAT(log.text(), HasSubstr("Skipping access point with a malformed MAC address."));
}

TEST_F(WifiAccessPointLocationServiceTest, AccessTimestampRewrittenOnlyAfterTheInterval) {
  ASSERT_TRUE(store(kCentre, {}, kNow));
  // The earliest time the header can hold (a far-off time, as a paired
  // device may send one, is stored saturated) lies more than 2^63 s before
  // now.
  constexpr double kEarliest = -1e300;
  struct Case {
    double accessed;
    double offset;
    bool written;
  } cases[] = {{kNow, 10799.9, false}, {kNow, 10800, true}, {kNow, -4 * 3600, true}, {kEarliest, 0, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(service.updateAccessTimestampForTile(kCentre, at(c.accessed)));
    EXPECT_EQ(service.updateAccessTimestampIfNecessary(kCentre, at(kNow + c.offset), 10800), c.written)
        << c.accessed << " " << c.offset;
  }
  EXPECT_EQ(service.selectAccessTimestamp(kCentre)->time_since_epoch().count(), kNow);
  GXLogFileCapture log(logPath());
  EXPECT_FALSE(service.updateAccessTimestampIfNecessary(moved(3, 3), at(kNow), 10800));
  EXPECT_THAT(log.text(), HasSubstr("Attempted to update timestamp for tile that does not exist."));

  ASSERT_TRUE(service.updateAccessTimestampForTile(kCentre, at(kNow - 20000)));
  auto updated = service.updateNeighborTilesAccessTimestampsIfNecessary(here(), at(kNow), 10800);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].getAccessTimestamp().time_since_epoch().count(), kNow);
}

// The last tile before the 180th meridian and the first after it are
// neighbours: a lookup on either side opens both, and the renewal of the
// tiles around the location keeps both in use.
TEST_F(WifiAccessPointLocationServiceTest, TilesOverTheMeridianAreNeighbours) {
  const TileId west(GXTilesManager_Type::kTileTypeWifi, 3599500, 733000);
  const TileId east(GXTilesManager_Type::kTileTypeWifi, 0, 733000);
  ASSERT_TRUE(store(west, {GXWifiTileAccessPointEntry(mac(1), 4095, 100, 0, 0)}, kNow - 20000));
  ASSERT_TRUE(store(east, {GXWifiTileAccessPointEntry(mac(2), 0, 100, 0, 0)}, kNow - 20000));
  for (double longitude : {179.999, -179.999}) {
    SCOPED_TRACE(longitude);
    GXTypeLocation l = here();
    l.coordinate = {-16.675, longitude};
    ASSERT_TRUE(service.updateAccessTimestampForTile(west, at(kNow - 20000)));
    ASSERT_TRUE(service.updateAccessTimestampForTile(east, at(kNow - 20000)));

    auto renewed = service.updateNeighborTilesAccessTimestampsIfNecessary(l, at(kNow), 10800);
    ASSERT_EQ(renewed.size(), 2u);
    EXPECT_EQ(service.selectAccessTimestamp(west)->time_since_epoch().count(), kNow);
    EXPECT_EQ(service.selectAccessTimestamp(east)->time_since_epoch().count(), kNow);

    auto found = service.findLocationsOfMacAddresses({mac(1), mac(2)}, l, at(kNow));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found.at(mac(1)).longitude, 179.9999, 0.0001);
    EXPECT_NEAR(found.at(mac(2)).longitude, -179.9999, 0.0001);
  }
}

TEST_F(WifiAccessPointLocationServiceTest, TimestampWritesNeedAWifiTile) {
  TileId cell(GXTilesManager_Type::kTileTypeWifi + 2, kCentre.tileX, kCentre.tileY);
  EXPECT_DEATH(service.updateAccessTimestampForTile(cell, at(kNow)), "");
  EXPECT_DEATH(service.updateTrinketSyncTimestampForTile(cell, at(kNow)), "");
  EXPECT_DEATH(service.updateTileGenerationTimestampForTile(cell, at(kNow)), "");
  ASSERT_TRUE(store(kCentre, {}));
  EXPECT_TRUE(service.updateTrinketSyncTimestampForTile(kCentre, at(kNow + 7)));
  EXPECT_EQ(service.selectTrinketSyncTimestamp(kCentre)->time_since_epoch().count(), kNow + 7);
  EXPECT_TRUE(service.updateTileGenerationTimestampForTile(kCentre, at(kNow + 9)));
  EXPECT_EQ(service.selectTileHeader(kCentre)->getGenerationTimestamp().time_since_epoch().count(), kNow + 9);
  service.connectTileDatabases();  // already connected: nothing changes
  EXPECT_TRUE(service.tileIsAvailable(kCentre));
}

TEST_F(WifiAccessPointLocationServiceTest, DeletionAndAvailability) {
  EXPECT_TRUE(service.deleteByTileId(moved(5, 5)));  // not stored: fine

  ASSERT_TRUE(headers.saveWifiTileHeader(GXWifiTileFixture::header(kCentre, at(kNow))));
  EXPECT_FALSE(service.tileIsAvailable(kCentre));  // header only
  ASSERT_TRUE(service.deleteByTileId(kCentre));
  ASSERT_TRUE(tiles.createTableForTile(GXWifiTileTableName(GXWifiTileTableName::TileXY{kCentre.tileX, kCentre.tileY})));
  EXPECT_FALSE(service.tileIsAvailable(kCentre));  // table only
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(1), 1, 1, 0, 0)}));
  EXPECT_TRUE(service.tileIsAvailable(kCentre));
  EXPECT_EQ(service.countAccessPointsInWifiTileForCoordinate({kLat, kLon}), 1);
  ASSERT_TRUE(service.deleteByTileId(kCentre));
  EXPECT_FALSE(service.tileIsAvailable(kCentre));

  GXLogFileCapture log(logPath());
  EXPECT_EQ(service.countAccessPointsInWifiTileForCoordinate({kLat, kLon}), 0);
  EXPECT_THAT(log.text(), HasSubstr("Tile for coordintes does not exist."));
}

// A header row past the table grid (a damaged file, or a tiles map naming
// such a tile) is no tile: looked up, searched and deleted without a table.
TEST_F(WifiAccessPointLocationServiceTest, ATileOutsideTheTableGridIsNoTile) {
  TileId far = kCentre;
  far.tileX = GXWifiTileTableName::kMaxX + 500;
  ASSERT_TRUE(far.isValid());
  ASSERT_TRUE(headers.saveWifiTileHeader(GXWifiTileFixture::header(far, at(kNow))));
  EXPECT_FALSE(service.tileIsAvailable(far));
  EXPECT_FALSE(service.getTileForTileId(far));
  EXPECT_TRUE(service.findLocationsOfMacAddresses({mac(1)}, here(), at(kNow)).empty());
  EXPECT_TRUE(service.deleteByTileId(far));
  EXPECT_FALSE(headers.selectByTileXY({far.tileX, far.tileY}));
}

TEST_F(WifiAccessPointLocationServiceTest, ErrorOnRemainingAndDelete) {
  {
    GXLogFileCapture log(logPath());
    EXPECT_EQ(service.errorOnRemainingAndDelete(), std::make_tuple(0, 0, 0));
    EXPECT_THAT(log.text(), Not(HasSubstr("Remaining")));
  }
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(1), 1, 1, 0, 0)}));
  ASSERT_TRUE(store(moved(1, 1), {}));
  ASSERT_TRUE(tiles.createTableForTile(GXWifiTileTableName(GXWifiTileTableName::TileXY{500, 500})));
  cache(3, 1, 1);
  GXLogFileCapture log(logPath());
  EXPECT_EQ(service.errorOnRemainingAndDelete(), std::make_tuple(2, 3, 1));
  EXPECT_THAT(log.text(), HasSubstr("Remaining entries still in QLS database. Will now delete."));
  EXPECT_TRUE(service.selectAllTileHeaders().empty());
  EXPECT_TRUE(tiles.selectAll().empty());
  EXPECT_EQ(repository.count(), 0u);
}

TEST_F(WifiAccessPointLocationServiceTest, FailuresReleaseTheMutex) {
  // A header table that cannot connect: the transaction cannot open.
  GXWifiTileHeaderDatabase unconnected("WifiTileHeader", "/nonexistent-directory/none.db");
  GXWifiAccessPointLocationService broken(repository, unconnected, tiles);
  GXLogFileCapture log(logPath());
  EXPECT_FALSE(broken.deleteByTileId(kCentre));
  EXPECT_EQ(broken.errorOnRemainingAndDelete(), std::make_tuple(0, 0, 0));
  EXPECT_THAT(log.text(), HasSubstr("no connection error."));
  EXPECT_TRUE(GXWifiAccessPointLocationService::getDatabaseMutex().lockCountEquals(0));
}

TEST_F(WifiAccessPointLocationServiceTest, TransactionKeepsTheMutexUntilItsEnd) {
  BasicMutex& mutex = GXWifiAccessPointLocationService::getDatabaseMutex();
  service.beginTransaction();
  EXPECT_TRUE(mutex.isLockedByCurrentThread());
  cache(8, 2, 2);  // nested use on the same thread
  std::atomic<bool> done{false};
  std::thread other([&] {
    GXWifiAccessPointLocationService own(repository, headers, tiles);
    own.findCachedLocationsOfAccessPoints({ap("0:0:0:0:0:8")});
    done = true;
  });
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(mutex.lockCountEquals(1));
  service.endTransaction();
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(mutex.lockCountEquals(0));
  EXPECT_EQ(service.findCachedLocationsOfAccessPoints({ap("0:0:0:0:0:8")}).size(), 1u);
}

// A Wi-Fi tile file from the generator's writer: `rows` (Python, sorted by
// MAC) at the tile's corner, the index at `positions` (Python list), made at
// `generation` (Python, Unix seconds).
std::string generatorTile(const std::string& name, const TileId& tile, int count, const std::string& rows,
                          const std::string& positions, const char* generation = "1700000000") {
  const std::string path = GXDaemonCache::getCacheDirectory() + name;
  char header[400];
  std::snprintf(header, sizeof header,
                "{'version': 381, 'y': %d, 'x': %d, 'altitude': 12.5, 'min_altitude': -3.0, 'max_altitude': 40.0, "
                "'generation_time': %s, 'expiration_age': 604800, 'corner': (%.6f, %.6f), "
                "'delta': (0.05, 0.05), 'input_points': %d}",
                tile.tileY, tile.tileX, generation, tile.getSouthwestLatitude(), tile.getSouthwestLongitude(), count);
  const std::string script = GXDaemonCache::getCacheDirectory() + "tile_fixture.py";
  std::ofstream(script) << "import sys\nsys.path.insert(0, "
                        << plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world")
                        << ")\nimport gx_tile_files as g\nopen(" << plat::testing::pythonQuoted(path)
                        << ", 'wb').write(g.wifi_tile(" << rows << ", header=" << header << ", positions=" << positions
                        << "))\n";
  plat::testing::runOrThrow(plat::testing::python3() + " " + plat::testing::shellQuoted(script));
  return path;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// 9 rows 02:00:00:00:00:00..08, (y, x, uncertainty, reach) = (i, 2i, i, 15 - i);
// the index as the project's writer places 3 entries over 9 rows.
constexpr const char* kNineRows = "[('02:00:00:00:00:%02x' % i, (i, 2 * i, i, 15 - i)) for i in range(9)]";
constexpr const char* kNineIndex = "[0, 5, 8]";

TEST_F(WifiAccessPointLocationServiceTest, AGenerationTimePastTheSixtyFourBitRangeIsStoredAsTheLatest) {
  const std::string path = generatorTile("far", kCentre, 9, kNineRows, kNineIndex, "2 ** 64 - 1");
  ASSERT_TRUE(service.saveWifiTileAccessPointEntries(path, at(kNow)));
  const auto header = service.selectTileHeader(kCentre);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->getGenerationTimestamp().time_since_epoch().count(), 9223372036854775807.0);
}

TEST_F(WifiAccessPointLocationServiceTest, SavedTileIsFoundByMacAndRebuildsToTheGeneratorsBytes) {
  const std::string path = generatorTile("saved", kCentre, 9, kNineRows, kNineIndex);
  service.findLocationsOfMacAddresses({mac(0x020000000004)}, here(), at(kNow));
  ASSERT_EQ(service.getCompleteMissCount(), 1);
  GXLogFileCapture log(logPath());
  for (double now : {kNow, kNow + 50}) {  // a second save replaces the first copy
    const auto header = service.saveWifiTileAccessPointEntries(path, at(now));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->getTileId(), kCentre);
    EXPECT_EQ(header->getNumberOfIndexEntries(), 3);
    EXPECT_DOUBLE_EQ(header->getAccessTimestamp().time_since_epoch().count(), now);
    EXPECT_DOUBLE_EQ(header->getGenerationTimestamp().time_since_epoch().count(), 1700000000.0 - 978307200.0);
  }
  EXPECT_EQ(service.getCompleteMissCount(), 0);
  EXPECT_EQ(headers.countTileHeaders(), 1);
  EXPECT_EQ(service.countAccessPointsInWifiTileForCoordinate({kLat, kLon}), 9);
  EXPECT_THAT(log.text(), HasSubstr("\"_msg\":\"Parse complete\",\"parseIsSuccessful\":true"));

  const auto found = service.findLocationsOfMacAddresses({mac(0x020000000004), mac(0x020000000099)}, here(), at(kNow + 60));
  ASSERT_EQ(found.size(), 1u);
  const GXWifiAPLocation& ap = found.at(mac(0x020000000004));
  EXPECT_TRUE(ap.runtimeMetadata.locationWasFoundInTile);
  // Row 4: latitude index 4, longitude index 8, the sub-cell's centre.
  const double sw = static_cast<float>(kCentre.getSouthwestLatitude());
  const double west = static_cast<float>(kCentre.getSouthwestLongitude());
  const double step = static_cast<double>(0.05f) / 4096;
  EXPECT_NEAR(ap.latitude, sw + 4.5 * step, 1e-9);
  EXPECT_NEAR(ap.longitude, west + 8.5 * step, 1e-9);

  const auto rebuilt = service.getTileForTileId(kCentre);
  ASSERT_TRUE(rebuilt);
  EXPECT_TRUE(*rebuilt == readAll(path)) << "the rebuilt tile differs from the generator's";
  EXPECT_FALSE(service.getTileForTileId(moved(1, 0)));
}

TEST_F(WifiAccessPointLocationServiceTest, FailedSaveLeavesTheTablesAsTheyWere) {
  // A stored copy of the tile that every failed save must leave untouched.
  ASSERT_TRUE(store(kCentre, {GXWifiTileAccessPointEntry(mac(0x0A0000000001), 1, 2, 3, 4)}, kNow - 7));
  const std::string good = generatorTile("good", kCentre, 9, kNineRows, kNineIndex);
  const std::string bytes = readAll(good);
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  };
  std::string outOfBounds = bytes;
  outOfBounds[20] = static_cast<char>(0x7F);  // x's top byte: far past the grid
  std::string wrongCorner = bytes;
  wrongCorner[29] = static_cast<char>(wrongCorner[29] ^ 0x04);  // a bit of the corner's latitude
  // Sections: the tile header (204 bytes), the index of 3 (50), the table.
  const Case cases[] = {
      {"cut in the access point table", bytes.substr(0, bytes.size() - 15), "tile parsing error."},
      // Without a header before the index the parser hands over a blank one:
      // tile 0, 0 at corner 0, 0, whose rows would all be placed there.
      {"no tile header", bytes.substr(204), "runtime error."},
      {"index before the tile header", bytes.substr(204, 50) + bytes.substr(0, 204) + bytes.substr(254),
       "runtime error."},
      {"a corner that is not its tile's", wrongCorner, "runtime error."},
      {"header only", bytes.substr(0, 204), "tile parsing error."},
      {"x outside the grid", outOfBounds, "runtime error."},
      {"not a tile", std::string(300, 'x'), "tile parsing error."},
      {"empty file", "", "error memory mapping file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = GXDaemonCache::getCacheDirectory() + "bad";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    GXLogFileCapture log(logPath());
    EXPECT_FALSE(service.saveWifiTileAccessPointEntries(path, at(kNow)));
    EXPECT_THAT(log.text(), HasSubstr(c.logged));
    EXPECT_EQ(headers.countTileHeaders(), 1);
    const auto header = service.selectTileHeader(kCentre);
    ASSERT_TRUE(header);
    EXPECT_DOUBLE_EQ(header->getAccessTimestamp().time_since_epoch().count(), kNow - 7);
    EXPECT_EQ(service.countAccessPointsInWifiTileForCoordinate({kLat, kLon}), 1);
  }
  EXPECT_FALSE(service.saveWifiTileAccessPointEntries(GXDaemonCache::getCacheDirectory() + "missing", at(kNow)));
  EXPECT_TRUE(GXWifiAccessPointLocationService::getDatabaseMutex().lockCountEquals(0));
}

// A store in which the tile's table name belongs to an index: the name is
// taken, no table is made, and the inserter cannot be prepared. The save
// fails like any other instead of ending the process.
TEST_F(WifiAccessPointLocationServiceTest, AnInsertThatCannotBePreparedFailsTheSave) {
  const std::string table = GXWifiTileTableName(GXWifiTileTableName::TileXY{kCentre.tileX, kCentre.tileY}).text();
  sqlite3* connection = headers.database()->getConnection();
  const std::string create = "CREATE TABLE squatter (a); CREATE INDEX " + table + " ON squatter (a)";
  ASSERT_EQ(sqlite3_exec(connection, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string path = generatorTile("squatted", kCentre, 9, kNineRows, kNineIndex);
  GXLogFileCapture log(logPath());
  EXPECT_FALSE(service.saveWifiTileAccessPointEntries(path, at(kNow)));
  EXPECT_THAT(log.text(), HasSubstr("\"_msg\":\"runtime error.\",\"error\":\"Bad statement\""));
  EXPECT_EQ(headers.countTileHeaders(), 0);
  EXPECT_TRUE(GXWifiAccessPointLocationService::getDatabaseMutex().lockCountEquals(0));
  ASSERT_EQ(sqlite3_exec(connection, "DROP TABLE squatter", nullptr, nullptr, nullptr), SQLITE_OK);
}

// Entries of 0 bytes fit any count in the file; the rebuild for the paired
// watch must not take that count's word.
TEST_F(WifiAccessPointLocationServiceTest, AnIndexCountBeyondTheRowsDoesNotDriveTheRebuild) {
  const std::string bytes = readAll(generatorTile("counted", kCentre, 9, kNineRows, kNineIndex));
  std::string index("\xAB\xBA\x00\x02\x00\x00\x00\x08\x00\x00\x00\x00", 12);
  const uint32_t count = 5000000;
  for (int shift = 24; shift >= 0; shift -= 8) index.push_back(static_cast<char>(count >> shift));
  index.append(4, '\0');  // entrySizeInBytes 0
  const std::string path = GXDaemonCache::getCacheDirectory() + "counted";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, 204) + index + bytes.substr(254);
  ASSERT_TRUE(service.saveWifiTileAccessPointEntries(path, at(kNow)));
  const auto rebuilt = service.getTileForTileId(kCentre);
  ASSERT_TRUE(rebuilt);
  EXPECT_LT(rebuilt->size(), bytes.size() + 9 * 10);
}

TEST_F(WifiAccessPointLocationServiceTest, HeaderWithoutRowsIsReportedAsCorrupt) {
  ASSERT_TRUE(store(kCentre, {}, kNow));
  GXLogFileCapture log(logPath());
  EXPECT_FALSE(service.getTileForTileId(kCentre));
  EXPECT_THAT(log.text(), HasSubstr("Corrupted set of database tables. Tile Header exists but not entries."));
}

}  // namespace

/*
 * Checks the tiles manager's decisions about single tiles against two tile sets that the fixture
 * owns, a header database made for each test and real files on disk. The fixture registers its
 * sets under their types, so the static lookups inside the logic find them, and it hands the logic
 * references to its own fix and flags. A test therefore sets a flag or a fix, makes one call and
 * reads the outcome from the set's map, the database or the tile's protection class. Clock values
 * are passed in as plain seconds, so limits are tested to the second.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerLogic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/testing/GXErrorNoticeCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;
using time_point = GXWifiTileHeaderDatabase::time_point;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

time_point at(double seconds) { return time_point(gx::chrono::ZFAbsoluteTimeClock::duration(seconds)); }

// Position and generation time are the fields the tests vary; the other columns are fixed filler.
GXWifiTileHeaderEntry header(int32_t x, int32_t y, double generated) {
  return GXWifiTileHeaderEntry(x, y, 10.0, 20.0, 0.05, 0.05, 12.5, -3.0, 80.0, at(generated), 604800, 3, 0, 12,
                               at(100), at(0));
}

// The header table's rows, with a duplicate row on demand (the table's key
// forbids one).
class RowsService : public GXWifiAccessPointLocationService {
 public:
  using GXWifiAccessPointLocationService::GXWifiAccessPointLocationService;
  // The duplicate is a copy of the first row placed at the end, so its tile is created twice in
  // one pass and the second object replaces the first.
  std::vector<GXWifiTileHeaderEntry> selectAllTileHeaders() override {
    std::vector<GXWifiTileHeaderEntry> rows = GXWifiAccessPointLocationService::selectAllTileHeaders();
    if (duplicateFirst && !rows.empty()) rows.push_back(rows.front());
    return rows;
  }
  bool duplicateFirst = false;
};

class TilesManagerLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name goes into the database path, so rows saved by one test are not seen by
    // the next.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    headers = std::make_unique<GXWifiTileHeaderDatabase>("WifiTileHeader", GXTestDatabasePath(name));
    service = std::make_unique<RowsService>(nullptr, headers.get(), nullptr);
    // Wi-Fi tiles span 0.05 degrees and GSM tiles 0.5. The positions used below depend on this: a
    // GSM tile with its corner at latitude 33.4 has its centre at 33.65, a Wi-Fi tile at 33.425.
    for (GXTilesSet* set : {&wifi, &gsm}) {
      set->deltaLat = set->deltaLon = set == &wifi ? 0.05 : 0.5;
      GXTilesSet::registerTilesSet(set);
    }
    logic = std::make_unique<GXTilesManagerLogic>(lastLocation, isLocked, disableWhileLocked, *service, policy);
  }
  // Tiles keep a pointer to `policy`, and members are destroyed in reverse order of declaration,
  // so `policy` would go before the sets. Emptying the maps here lets the tiles go while it still
  // exists.
  void TearDown() override {
    wifi.tiles.clear();
    gsm.tiles.clear();
  }

  // A GSM tile object over an empty file: enough for the protection class.
  GXTileFile& gsmTile(int32_t x, int32_t y) {
    auto tile = std::make_unique<GXGSMTile>(&policy);
    tile->tileId = TileId(kTileTypeGsm, x, y);
    // Appended, not concatenated: GCC 12's optimizer reports a false overlap
    // (-Wrestrict) inside operator+ here.
    std::string name = "t";
    name += std::to_string(x);
    tile->setLocalfilename(name);
    std::ofstream(tile->getLocalFilePath()) << "x";
    // Taken before the move, which leaves `tile` null. The map owns the object from then on, so
    // the reference lasts until the entry is replaced or the map is cleared.
    GXTileFile& ref = *tile;
    gsm.tiles.slot(tile->tileId) = std::move(tile);
    return ref;
  }

  GXTilesSet wifi{kTileTypeWifi, GXTilesSet::defaultRootDirectory("tiles_logic_wifi"), ""};
  GXTilesSet gsm{kTileTypeGsm, GXTilesSet::defaultRootDirectory("tiles_logic_cell"), ""};
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTilesManagerLogicTestSilo");
  GXTileDownloadPolicy policy{silo};
  // The logic holds references to this fix and the two flags below, not copies, so a test can
  // change them after SetUp and the next call sees the new values.
  GXClientLocation lastLocation;
  bool isLocked = false;
  bool disableWhileLocked = false;
  std::unique_ptr<GXWifiTileHeaderDatabase> headers;
  std::unique_ptr<RowsService> service;
  std::unique_ptr<GXTilesManagerLogic> logic;
};

TEST_F(TilesManagerLogicTest, AllocatesTheClassOfEachType) {
  // Indexed by tile type: entry 0 is asked of the Wi-Fi class itself, and type 9 expects 0.
  const int32_t minVersions[] = {GXWifiTileFile::minimumSupportedTilesVersion(), 2, 350, 350, 350, 310, 310, 310,
                                 380, 0};
  for (uint32_t type = 0; type < 10; ++type) {
    SCOPED_TRACE(type);
    std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(type, &policy);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getTileId().tileType, type);
    EXPECT_EQ(tile->getMinVersion(), minVersions[type]);
    EXPECT_EQ(tile->downloadPolicy, &policy);
  }
  EXPECT_NE(dynamic_cast<GXCoarseCellTile*>(GXTilesManagerLogic::allocateTile(6, &policy).get()), nullptr);
  // Type 9 is the last one with a class, so 10 is the first value refused.
  EXPECT_EQ(GXTilesManagerLogic::allocateTile(10, &policy), nullptr);
  EXPECT_EQ(GXTilesManagerLogic::allocateTile(12, &policy), nullptr);
}

TEST_F(TilesManagerLogicTest, AnAllocationOfNoTileTypeIsShownAsAnErrorNotice) {
  GXErrorNoticeCapture notices;
  EXPECT_EQ(GXTilesManagerLogic::allocateTile(10, &policy), nullptr);
  // One bad request leaves two records, in this order: the refused type, then the allocation that
  // came back empty.
  EXPECT_EQ(notices.texts("Location ERROR"),
            (std::vector<std::string>{"TILE: invalid tiles allocation request, 10\n",
                                      "TILE: failed to allocate a tile for type, 10\n"}));
}

TEST_F(TilesManagerLogicTest, HeaderRowsMakeWifiTilesWithTheirTimestampsInTheDatabase) {
  ASSERT_TRUE(headers->saveWifiTileHeader(header(3456750, 1234550, 5000)));
  ASSERT_TRUE(headers->saveWifiTileHeader(header(3456800, 1234550, 6000)));
  // A cached "unknown" answer may be wrong once a new tile exists. The entry put in here has to be
  // gone after the discovery, which shows that creating a tile empties the cache.
  auto cache = std::make_unique<GXEntryCache<std::string, int>>("wifi-unknown", 10, 1000, false);
  cache->addEntry("missing", 1);
  wifi.unknownCache = std::move(cache);

  const std::map<TileId, GXTileFile*> found = logic->discoverWifiTilesAvailable(9000);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(wifi.tiles.size(), 2u);
  EXPECT_EQ(wifi.unknownCache->getSize(), 0u);
  // The access time must be the same in the object and in its database row: the `now` passed to
  // the discovery, 9000.
  for (const auto& [id, tile] : found) {
    EXPECT_EQ(wifi.tiles.get(id), tile);
    EXPECT_EQ(tile->getAccessTimestamp(), 9000);
    EXPECT_EQ(headers->selectAccessTimestampByTileXY({id.tileX, id.tileY})->time_since_epoch().count(), 9000);
  }
  // The generation time goes back as the tile holds it after its read.
  const GXTileFile* second = wifi.tiles.get(TileId(kTileTypeWifi, 3456800, 1234550));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(headers->selectByTileXY({3456800, 1234550})->getGenerationTimestamp().time_since_epoch().count(),
            static_cast<int64_t>(second->generationTime));

  // A duplicate row: the answer is the object the set keeps, never a freed one.
  service->duplicateFirst = true;
  const std::map<TileId, GXTileFile*> again = logic->discoverWifiTilesAvailable(9100);
  ASSERT_EQ(again.size(), 2u);
  for (const auto& [id, tile] : again) EXPECT_EQ(wifi.tiles.get(id), tile);

  // The header overload accepts the Wi-Fi type alone; a GSM type throws before any tile is made.
  EXPECT_THROW(logic->createTileFileObject(kTileTypeGsm, header(1, 1, 0), 0), std::logic_error);
}

TEST_F(TilesManagerLogicTest, TouchRefreshesAtMostEveryThreeHours) {
  // The row has to exist first, because the refreshed access time is read back from it at the end.
  ASSERT_TRUE(headers->saveWifiTileHeader(header(3456750, 1234550, 5000)));
  auto [ok, tile] = logic->createTileFileObject(kTileTypeWifi, header(3456750, 1234550, 5000), 20000);
  ASSERT_TRUE(ok);
  // Starts true so that the false below must have been written by touchTile.
  bool updated = true;
  // Creation stamps the tile with 20000. At 30799 its age is 10799 and nothing changes; at 30800
  // the age equals the interval of 10800, which is enough.
  logic->touchTile(*tile, updated, 20000 + 10799);
  EXPECT_FALSE(updated);
  logic->touchTile(*tile, updated, 20000 + 10800);
  EXPECT_TRUE(updated);
  EXPECT_EQ(headers->selectAccessTimestampByTileXY({3456750, 1234550})->time_since_epoch().count(), 30800);
}

TEST_F(TilesManagerLogicTest, ProtectionRules) {
  const double now = 1e6;
  const double grace = gsm.encryptionGracePeriod;  // 10800
  // The age limits are not symmetric because 60 s are added to the fix's age before it is compared
  // with the grace period. With 10800, an age of 10739 gives 10799 and passes, while 10740 gives
  // 10800 and fails. For a fix in the future, 10859 s gives -10799 and passes, while 10860 gives
  // -10800 and fails.
  struct Case {
    const char* name;
    bool setProtected, locked, disable;
    double fixAge;      // now - fix time
    double latitude;    // of the fix; the tile's centre is 33.65
    int32_t expected;
    bool unprotected;   // entered the set's unprotected list
  } cases[] = {
      {"set not protected", false, true, false, 0, 33.65, 3, false},
      {"unlocked", true, false, false, 0, 33.65, 1, false},
      {"disabled while locked", true, true, true, 0, 33.65, 2, false},
      {"fix exactly grace - 60 s old", true, true, false, grace - 60, 33.65, 2, false},
      {"fix just under grace - 60 s old", true, true, false, grace - 61, 33.65, 3, true},
      {"fix grace + 59 s in the future", true, true, false, -(grace + 59), 33.65, 3, true},
      {"fix grace + 60 s in the future", true, true, false, -(grace + 60), 33.65, 2, false},
      {"fix far away", true, true, false, 0, 40.0, 2, false},
  };
  int32_t x = 3456000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gsm.isProtected = c.setProtected;
    isLocked = c.locked;
    disableWhileLocked = c.disable;
    lastLocation.coordinate.latitude = c.latitude;
    // Follows the tile's centre: x 3456000 has its west edge at 165.6, half a GSM tile adds 0.25,
    // and each step of 5000 in x moves both by 0.5 degrees. Only the latitude can thus put the fix
    // far away.
    lastLocation.coordinate.longitude = 165.6 + 0.25 + (x - 3456000) / 10000.0;
    lastLocation.horizontalAccuracy = 50;
    lastLocation.timestamp = now - c.fixAge;
    GXTileFile& tile = gsmTile(x, 1234000);
    // A class that no case expects, so the value read back must come from lockTileIfNeeded.
    tile.setProtectionClass(4);
    logic->lockTileIfNeeded(tile, gsm, now);
    EXPECT_EQ(tile.getProtectionClass(), c.expected);
    EXPECT_EQ(gsm.tiles.getUnprotected().count(tile.getTileId()), c.unprotected ? 1u : 0u);
    x += 5000;
  }
}

// The fix lies at the tile's centre and is fresh, so the tile gets class 3 like the matching GSM
// case, but without the entry in the unprotected list.
TEST_F(TilesManagerLogicTest, WifiTilesNeverEnterTheUnprotectedListThroughTheRules) {
  isLocked = true;
  lastLocation.coordinate.latitude = 33.425;
  lastLocation.coordinate.longitude = 165.625;
  lastLocation.horizontalAccuracy = 50;
  lastLocation.timestamp = 1e6;
  auto [ok, tile] = logic->createTileFileObject(kTileTypeWifi, header(3456000, 1234000, 5000), 1e6);
  ASSERT_TRUE(ok);
  tile->setLocalfilename("wifi-file");
  std::ofstream(tile->getLocalFilePath()) << "x";
  // Removes a possible entry from the creation, so the final count speaks for lockTileIfNeeded
  // alone.
  wifi.tiles.unprotectedErase(tile->getTileId());
  logic->lockTileIfNeeded(*tile, wifi, 1e6);
  EXPECT_EQ(tile->getProtectionClass(), 3);
  EXPECT_EQ(wifi.tiles.unprotectedSize(), 0u);
}

TEST_F(TilesManagerLogicTest, FilesOnDiskAndDirectories) {
  // A file that is not a tile: refused, nothing enters the map.
  std::ofstream(gsm.directory + "/t00000001") << "not a tile";
  auto [ok, tile] = logic->createTileFileObject(kTileTypeGsm, gsm.directory, "t00000001", 10);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tile, nullptr);
  EXPECT_EQ(gsm.tiles.size(), 0u);

  const std::string dir = gsm.directory + "/listing";
  ::mkdir(dir.c_str(), 0700);
  EXPECT_TRUE(GXTilesManagerLogic::listFilesInDirectory(dir).empty());  // only "." and ".."
  std::ofstream(dir + "/.hidden") << "";
  std::ofstream(dir + "/t1") << "";
  ::mkdir((dir + "/sub").c_str(), 0700);
  const std::vector<std::string> names = GXTilesManagerLogic::listFilesInDirectory(dir);
  // Compared as sets because a directory gives its names in no fixed order. Names that start with
  // a dot are left out, while a subdirectory is listed like a file.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"t1", "sub"}));
  // A directory that cannot be opened gives an empty list, the same answer as an empty directory.
  EXPECT_TRUE(GXTilesManagerLogic::listFilesInDirectory(dir + "/missing").empty());
}

}  // namespace

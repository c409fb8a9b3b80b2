/*
 * Drives the tiles manager through the fixture and checks how its sets are configured, how folders
 * are listed, how downloads are queued and how cells are looked up. Tile files and settings are
 * put in place before make() or makeIndexed(), because the manager acts on what it finds in the
 * folders as it starts. The manager's sets and download list are then read inside the manager's
 * silo, where silo->sync waits, so the lambdas may capture locals by reference. A failed ASSERT
 * inside such a lambda leaves the lambda, not the test.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using namespace GXTilesManager_Type;

// Nothing reads this pointer; the initialiser does the work while the program's static objects are
// set up, before the tests run.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Writes the single byte x, so the file has a name to be listed but no tile content. The parent
// folder must exist already: ofstream creates no directories and reports no failure here.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

class TilesManagerServiceTest : public GXTilesManagerFixture {
 protected:
  // The base SetUp comes first, since the later lines use what it prepares. The storefront's
  // leading number ends up in the app tiles' address: "143455-2,29" gives "/1/143455/v1" in the
  // table below. The grace period of 7200 is read back from the sets and as the manager's minimum,
  // so it must be set before the manager is made.
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    useClosedServers();
    state->storefront = "143455-2,29";
    GXDaemonSettings::instance()->set("EncryptionGracePeriod", 7200.0);
  }
};

TEST_F(TilesManagerServiceTest, SetsFollowTheConfigurationTable) {
  make();
  // One line of the expected table. lat and lon are the tile's sides in degrees, grid is both the
  // height and the width of the sub-grid, circles is the set's own ring count, and caches stands
  // for the known and the unknown cache together, which a set has both of or neither.
  struct Row {
    uint32_t type;
    std::string directory;
    std::string url;
    double lat, lon;
    uint32_t grid;
    int32_t circles, maxTiles;
    bool key, overCell, protection, caches;
  };
  const std::string cell = root + "/tiles_cell";
  const Row rows[] = {
      {kTileTypeWifi, root + "/tiles", "", 0.05, 0.05, 4096, 3, 200, false, false, true, true},
      {kTileTypeDem, root + "/adsf", "", 0.1, 0.1, 256, -1, 200, false, false, true, false},
      {kTileTypeGsm, cell + "/gsm", "https://127.0.0.1:1/3/v1", 2, 2, 65536, 1, 50, true, true, true, true},
      {kTileTypeLte, cell + "/lte", "https://127.0.0.1:1/4/v1", 2, 2, 65536, 1, 50, true, true, true, true},
      {kTileTypeCdma, cell + "/cdma", "https://127.0.0.1:1/5/v1", 2, 2, 65536, 1, 50, true, true, true, true},
      {kTileTypeCoarseGsm, cell + "/coarse-gsm", "https://127.0.0.1:1/6/v1", 180, 360, 65536, 0, 200, false, false,
       false, false},
      {kTileTypeCoarseCdma, cell + "/coarse-cdma", "https://127.0.0.1:1/8/v1", 180, 360, 65536, 0, 200, false, false,
       false, false},
      {kTileTypeCoarseLte, cell + "/coarse-lte", "https://127.0.0.1:1/7/v1", 180, 360, 65536, 0, 200, false, false,
       false, false},
      {kTileTypeApp, root + "/tiles_app_v2", "https://127.0.0.1:2/1/143455/v1", 0.5, 0.5, 1000, 1, 100, false, true,
       true, false},
      {kTileTypePreloadManifest, root + "/tiles_preload_manifest", "", 180, 360, 256, -1, 1, false, true, false,
       false},
  };
  silo->sync([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.type);
      GXTilesSet& set = manager->getTilesSet(row.type);
      // The static lookup must hand out the very same object, not an equal copy, so addresses are
      // compared.
      EXPECT_EQ(GXTilesSet::getTilesSet(row.type), &set);
      EXPECT_TRUE(set.isActive);
      EXPECT_EQ(set.directory, row.directory);
      EXPECT_TRUE(pathExists(row.directory));
      EXPECT_EQ(set.serverUrl, row.url);
      EXPECT_DOUBLE_EQ(set.deltaLat, row.lat);
      EXPECT_DOUBLE_EQ(set.deltaLon, row.lon);
      EXPECT_EQ(set.subGridHeight, row.grid);
      EXPECT_EQ(set.subGridWidth, row.grid);
      EXPECT_EQ(set.numNeighbors, row.circles);
      EXPECT_EQ(set.maxNumOfTiles, row.maxTiles);
      EXPECT_EQ(set.isKeyed, row.key);
      EXPECT_EQ(set.downloadCurrentTileOverCell, row.overCell);
      EXPECT_EQ(set.isProtected, row.protection);
      EXPECT_EQ(set.knownCache != nullptr, row.caches);
      EXPECT_EQ(set.unknownCache != nullptr, row.caches);
      EXPECT_DOUBLE_EQ(set.encryptionGracePeriod, 7200);
      EXPECT_DOUBLE_EQ(set.maxTileAge, 604800);
    }
    EXPECT_DOUBLE_EQ(manager->minEncryptionGracePeriod(), 7200);
    EXPECT_EQ(manager->reachability(), 2u);
  });
}

TEST_F(TilesManagerServiceTest, WithoutTheManagerEverySetIsEmptiedAndRequestsQueueNothing) {
  GXDaemonSettings::instance()->set("IsUseTileManager", false);
  // mkdir makes one level at a time, so "/tiles_cell" has to come before "/tiles_cell/gsm" in this
  // list.
  for (const char* dir : {"/tiles", "/adsf", "/tiles_cell", "/tiles_cell/gsm"}) ::mkdir((root + dir).c_str(), 0700);
  touch(root + "/tiles/t00000001");
  touch(root + "/tiles_cell/gsm/t00000002");
  touch(root + "/adsf/t00000003.plist");
  // A link in a tile folder goes as a link; its target and sub-folders stay.
  touch(root + "/outside");
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/tiles/t00000009").c_str()), 0);
  ::mkdir((root + "/tiles/sub").c_str(), 0700);
  touch(root + "/tiles/sub/t00000004");
  make();
  EXPECT_FALSE(pathExists(root + "/tiles/t00000001"));
  EXPECT_FALSE(pathExists(root + "/tiles_cell/gsm/t00000002"));
  EXPECT_FALSE(pathExists(root + "/adsf/t00000003.plist"));
  EXPECT_FALSE(pathExists(root + "/tiles/t00000009"));
  EXPECT_TRUE(pathExists(root + "/outside"));
  // The emptying does not descend: a file with a proper tile name survives in a sub-folder that
  // belongs to no set. The gsm folder is emptied because it is itself the directory of a set.
  EXPECT_TRUE(pathExists(root + "/tiles/sub/t00000004"));
  silo->sync([&] {
    // The request still counts as accepted with the manager switched off; only the queue shows
    // that nothing will be fetched.
    EXPECT_TRUE(manager->requestDownload(kTileTypeWifi, 37.0, -122.0, TileId::kNoKey, "", {}, 1000));
    EXPECT_TRUE(manager->downloadList().empty());
  });
}

TEST_F(TilesManagerServiceTest, RequestsQueueRingsAndMergeRepeats) {
  makeIndexed();
  silo->sync([&] {
    GXTileFileDownloadDetails details;
    details.numNeighbors = 3;
    details.cellIfCurrent = true;
    EXPECT_TRUE(manager->requestDownload(kTileTypeWifi, 37.33, -122.03, TileId::kNoKey, "", details, 1000));
    // Three rings round the centre make a square of 2 * 3 + 1 = 7 tiles a side, so 49 entries.
    EXPECT_EQ(manager->downloadList().size(), 49u);

    GXTileFileDownloadDetails again;
    // A negative ring count adds no tiles, and the list stays at 49. The centre is already queued,
    // so this second request is merged into its entry instead of making another.
    again.numNeighbors = -4;
    again.redownload = true;
    again.timeout = 5;
    EXPECT_TRUE(manager->requestDownload(kTileTypeWifi, 37.33, -122.03, TileId::kNoKey, "", again, 1000));
    EXPECT_EQ(manager->downloadList().size(), 49u);
    // Rebuilds the key under which the centre is queued. At 0.05 degrees and 500 units a tile,
    // latitude 37.33 gives (37.33 + 90) / 0.05 = 2546.6, so row 2546 and tileY 1273000; longitude
    // -122.03 gives 1159.4, so tileX 579500.
    TileId centre(kTileTypeWifi);
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(centre, 37.33, -122.03, 0.05, 0.05, TileId::kNoKey);
    const GXTileFileDownloadDetails& merged = manager->downloadList().at(centre)->downloadDetails;
    // The merge keeps what either request asked for: cellIfCurrent comes from the first and
    // redownload from the second, while a flag neither set stays false. The timeout is the second
    // request's 5, and the entry's ring count is 0, neither 3 nor -4.
    EXPECT_TRUE(merged.cellIfCurrent);
    EXPECT_TRUE(merged.redownload);
    EXPECT_FALSE(merged.cellIfNotCurrent);
    EXPECT_DOUBLE_EQ(merged.timeout, 5);
    EXPECT_EQ(merged.numNeighbors, 0);

    // Neighbours carry none of the three flags.
    TileId north = centre;
    north.offsetByTiles(1, 0, 0.05f, 0.05f);
    EXPECT_FALSE(manager->downloadList().at(north)->downloadDetails.cellIfCurrent);

    // A keyed type asked by path alone is ignored.
    EXPECT_FALSE(manager->requestDownload(kTileTypeGsm, 0, 0, TileId::kNoKey, "abc", {}, 1000));
    EXPECT_EQ(manager->downloadList().size(), 49u);
  });
}

TEST_F(TilesManagerServiceTest, NeighboursWrapAcrossTheMeridianAndStopAtThePoles) {
  makeIndexed();
  // Wi-Fi tiles are 500 units a side; the grid is 3600000 units round the
  // globe and 1800000 from pole to pole.
  struct Case {
    double latitude, longitude;
    int32_t acrossX;  // the column of the real neighbour over the meridian, or -1
    size_t queued;
  };
  const Case cases[] = {
      {-16.8, 179.99, 0, 9},        // east of the last column comes the first
      {65.0, -179.99, 3599500, 9},  // west of the first column comes the last
      {89.99, 20.0, -1, 6},         // no row beyond either pole
      {-89.99, 20.0, -1, 6},
  };
  silo->sync([&] {
    // The list is not cleared between cases, so each case counts its growth. That works because
    // the four squares share no tile; a case placed beside another would merge into queued entries
    // and count too few.
    size_t before = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
      GXTileFileDownloadDetails details;
      details.numNeighbors = 1;
      EXPECT_TRUE(manager->requestDownload(kTileTypeWifi, c.latitude, c.longitude, TileId::kNoKey, "", details, 1000));
      EXPECT_EQ(manager->downloadList().size() - before, c.queued);
      before = manager->downloadList().size();
      // The polar cases have no neighbour over the meridian to look for, and their queued count
      // alone settles them.
      if (c.acrossX < 0) continue;
      TileId centre(kTileTypeWifi);
      GXTileFileUtility::initTileIdWithLatitudeAndLongitude(centre, c.latitude, c.longitude, 0.05, 0.05, TileId::kNoKey);
      // The three tiles of the column over the meridian, one row apart. Latitudes -16.8 and 65.0
      // lie on row edges (73.2 / 0.05 = 1464 and 155 / 0.05 = 3100), so the row is taken from the
      // utility and the check holds whichever way the division rounds.
      for (int32_t dy : {-500, 0, 500})
        EXPECT_EQ(manager->downloadList().count(TileId(kTileTypeWifi, c.acrossX, centre.tileY + dy)), 1u) << dy;
    }
    // The limits themselves are already off the grid: the last column starts at 3599500 and the
    // last row at 1799500. A neighbour queued without wrapping would show up here as 3600000.
    for (const auto& entry : manager->downloadList()) {
      EXPECT_LT(entry.first.tileX, 3600000) << entry.first.toString();
      EXPECT_LT(entry.first.tileY, 1800000) << entry.first.toString();
    }
  });
}

TEST_F(TilesManagerServiceTest, RequestsAtNoPositionQueueNothing) {
  makeIndexed();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Pairs of latitude and longitude. NaN compares false with every number, so a range test that
  // only looks for values beyond a limit would let it pass, and turning NaN, an infinity or 1e300
  // into an integer index is undefined in C++. 90.5 and 180.5 are ordinary numbers just past the
  // pole and the meridian; they are refused, not wrapped.
  const std::pair<double, double> positions[] = {{kNaN, 0}, {0, kNaN}, {kInf, 0}, {0, -kInf}, {1e300, -1e300},
                                                 {90.5, 0}, {0, 180.5}};
  silo->sync([&] {
    GXTileFileDownloadDetails details;
    details.numNeighbors = 1;
    for (const auto& [latitude, longitude] : positions) {
      SCOPED_TRACE(testing::Message() << latitude << ", " << longitude);
      EXPECT_FALSE(manager->requestDownload(kTileTypeWifi, latitude, longitude, TileId::kNoKey, "", details, 1000));
      EXPECT_TRUE(manager->downloadList().empty());
    }
  });
}

TEST_F(TilesManagerServiceTest, PathsOutsideThePlainFormAreRefused) {
  makeIndexed();
  struct Case {
    const char* path;
    bool accepted;
  };
  // Refused are a leading, trailing or doubled slash, a ".." component, and a space, percent sign
  // or backslash. Dots are not banned as such: "..." is an ordinary name and passes, while ".." is
  // refused alone as well as between slashes.
  const Case cases[] = {{"region/v2/t-1.bin", true}, {"a", true},          {"../etc", false},
                        {"a/../b", false},           {"a//b", false},     {"/a", false},
                        {"a/", false},               {"a b", false},      {"a%2e", false},
                        {"a\\b", false},             {"..", false},       {"...", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TileId::isAcceptablePath(c.path), c.accepted);
  }
  silo->sync([&] {
    // The same rule is applied on the way into the queue, so a refused path leaves no entry
    // behind. The accepted "x/y" then makes exactly one, with no neighbours.
    EXPECT_FALSE(manager->requestDownload(kTileTypePreloadManifest, 0, 0, TileId::kNoKey, "../x", {}, 1000));
    EXPECT_TRUE(manager->downloadList().empty());
    EXPECT_TRUE(manager->requestDownload(kTileTypePreloadManifest, 0, 0, TileId::kNoKey, "x/y", {}, 1000));
    EXPECT_EQ(manager->downloadList().size(), 1u);
  });
}

// A tile file whose header lies off the grid is no tile: listing passes it
// over and goes on.
TEST_F(TilesManagerServiceTest, ListingSkipsATileWhoseHeaderIsOffTheGrid) {
  const std::string gsm = root + "/tiles_cell/gsm";
  ::mkdir((root + "/tiles_cell").c_str(), 0700);
  ::mkdir(gsm.c_str(), 0700);
  // The first index off the grid, 16777216. The files below try the last good value once and the
  // limit once in each of the two coordinates, so just one of the three tiles may be listed.
  constexpr int32_t kLimit = 1 << 24;
  writeTile(gsm + "/t00000001", gsmTile(5, 1000000, kLimit - 1));  // the last index on the grid
  writeTile(gsm + "/t00000002", gsmTile(5, 1000000, kLimit));
  writeTile(gsm + "/t00000003", gsmTile(5, kLimit, 2000000));
  makeIndexed();
  settle();
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 1u);
}

TEST_F(TilesManagerServiceTest, ListingDeletesBadNamesAndKeepsPropertyFiles) {
  const std::string gsm = root + "/tiles_cell/gsm";
  ::mkdir((root + "/tiles_cell").c_str(), 0700);
  ::mkdir(gsm.c_str(), 0700);
  // A tile name is a "t" and exactly eight digits. "junk" has the wrong shape and "t1234567" is
  // one digit short, so both go, while the two files with an extension stay although they are not
  // tiles.
  touch(gsm + "/junk");
  touch(gsm + "/t1234567");
  touch(gsm + "/t00000001.plist");
  touch(gsm + "/t00000001.ignore");
  touch(root + "/outside");
  ASSERT_EQ(::symlink((root + "/outside").c_str(), (gsm + "/badlink").c_str()), 0);
  makeIndexed();
  EXPECT_FALSE(pathExists(gsm + "/junk"));
  EXPECT_FALSE(pathExists(gsm + "/t1234567"));
  EXPECT_FALSE(pathExists(gsm + "/badlink"));
  // Deleting the badly named link must not follow it to the file it points to.
  EXPECT_TRUE(pathExists(root + "/outside"));
  EXPECT_TRUE(pathExists(gsm + "/t00000001.plist"));
  EXPECT_TRUE(pathExists(gsm + "/t00000001.ignore"));

  using Kind = GXTilesManagerService::FilenameKind;
  // The same rule asked directly: a letter among the digits or a ninth digit means deletion, while
  // ".plist" saves a file even when the part before it is no tile name.
  EXPECT_EQ(GXTilesManagerService::isValidTileFilename("t00000001"), Kind::kTile);
  EXPECT_EQ(GXTilesManagerService::isValidTileFilename("t0000000a"), Kind::kDelete);
  EXPECT_EQ(GXTilesManagerService::isValidTileFilename("t000000001"), Kind::kDelete);
  EXPECT_EQ(GXTilesManagerService::isValidTileFilename("x.plist"), Kind::kKeep);
}

TEST_F(TilesManagerServiceTest, DisablingAppTilesKeepsTheSetActiveWithoutRings) {
  makeIndexed();
  silo->sync([&] {
    // Switching off changes the set's own limits but leaves it active, so explicit requests still
    // work. The request below brings its own ring count of 1 and queues 3 * 3 = 9 tiles in spite
    // of the set's -1. Switching on again restores the 1 ring and 100 tiles of the configuration
    // table.
    manager->enableAppTilesDownload(false);
    GXTilesSet& app = manager->getTilesSet(kTileTypeApp);
    EXPECT_TRUE(app.isActive);
    EXPECT_EQ(app.numNeighbors, -1);
    EXPECT_EQ(app.maxNumOfTiles, 0);
    EXPECT_FALSE(app.downloadCurrentTileOverCell);
    GXTileFileDownloadDetails details;
    details.numNeighbors = 1;
    EXPECT_TRUE(manager->requestDownload(kTileTypeApp, 10, 10, TileId::kNoKey, "", details, 1000));
    EXPECT_EQ(manager->downloadList().size(), 9u);
    manager->enableAppTilesDownload(true);
    EXPECT_EQ(app.numNeighbors, 1);
    EXPECT_EQ(app.maxNumOfTiles, 100);
  });
}

// A cell tile from the generator's writer: `cells` is Python, [((key), sub_y, sub_x, h_unc)].
void writeCellTile(const std::string& path, const std::string& kind, const std::string& cells,
                   const std::string& header) {
  // The script goes on the command line between double quotes, so kind, cells and header must be
  // written with Python's single quotes; a double quote in them would end the script early. header
  // is a Python dict of header fields, and "{}" names none. The folder of path must exist, since
  // open() creates only the file.
  const std::string script = "import sys; sys.path.insert(0, " +
                             plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
                             "); import gx_tile_files as t; open(" + plat::testing::pythonQuoted(path) +
                             ", 'wb').write(t.cell_tile('" + kind + "', " + cells + ", header=" + header + "))";
  plat::testing::runOrThrow(plat::testing::python3() + " -c \"" + script + "\"");
}

// Network 310/410 is fixed, and it is the one the coarse tile below is written with, so LAC and CI
// alone decide what a lookup finds.
GXCell gsmCell(int32_t lac, int32_t ci) {
  GXTelephonyService_Type::Cell rec;
  rec.MCC = 310;
  rec.MNC = 410;
  rec.LAC = lac;
  rec.CI = ci;
  return GXCell(rec, GXTelephonyService_Type::kRatUMTS);
}

// Walks one lookup chain in order, and each step relies on the state the one before left: the
// first answer fills the known cache, the tiles are then cleared so that only the cache can give
// it again, and the coarse tile answers for an area with no cell entry.
TEST_F(TilesManagerServiceTest, CellsAreFoundInCellTilesThenTheCachesThenTheCoarseTile) {
  const std::string cellRoot = root + "/tiles_cell";
  ::mkdir(cellRoot.c_str(), 0700);
  ::mkdir((cellRoot + "/gsm").c_str(), 0700);
  ::mkdir((cellRoot + "/coarse-gsm").c_str(), 0700);
  const uint64_t key = gsmCell(7, 99).getSecKey();
  writeCellTile(cellRoot + "/gsm/t00000001", "gsm", "[((7, 99), 100, 200, 3)]",
                "{'sec_key': " + std::to_string(key) + "}");
  writeCellTile(cellRoot + "/coarse-gsm/t00000002", "coarse", "[((310, 410, 8), 10, 20, 50)]", "{}");
  makeIndexed();
  silo->sync([&] {
    ASSERT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.size(), 1u);
    GXTypeLocation location;
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, 99), GXTypeLocation(), location));
    // Type 6 marks an answer for the cell itself, as against 7 for its area further down. The tile
    // stores the uncertainty in kilometres, so 3 becomes 3000 m here and the coarse tile's 50
    // becomes 50000 m.
    EXPECT_EQ(location.type, 6);
    EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 3000);
    EXPECT_EQ(location.integrity, 50u);
    const GXClientLocationCoordinate first = location.coordinate;

    // The known cache answers without the tile.
    manager->getTilesSet(kTileTypeGsm).tiles.clear();
    GXTypeLocation cached;
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, 99), GXTypeLocation(), cached));
    EXPECT_DOUBLE_EQ(cached.coordinate.latitude, first.latitude);
    EXPECT_DOUBLE_EQ(cached.coordinate.longitude, first.longitude);

    // Only the coarse tile knows the area: a LAC answer, not cached.
    GXTypeLocation area;
    // LAC 8 occurs only in the coarse tile, whose entry has no cell number, so CI 5 plays no part.
    // LAC 9 occurs in neither tile and finds nothing.
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(8, 5), GXTypeLocation(), area));
    EXPECT_EQ(area.type, 7);
    EXPECT_DOUBLE_EQ(area.horizontalAccuracy, 50000);

    GXTypeLocation none;
    EXPECT_FALSE(manager->getLocationByCell(gsmCell(9, 5), GXTypeLocation(), none));

    // The set holds its cache through a base type without addEntry for this key, so the cast goes
    // to the concrete template. Cast to a reference, it throws std::bad_cast if the cache's type
    // ever changes, instead of giving a null pointer.
    auto& unknown = dynamic_cast<GXEntryCache<std::string, GXClientLocation>&>(
        *manager->getTilesSet(kTileTypeGsm).unknownCache);
    unknown.addEntry(gsmCell(7, 100).toKeyString(), GXClientLocation());
    EXPECT_FALSE(manager->getLocationByCell(gsmCell(7, 100), GXTypeLocation(), none));
  });
}

// Two GSM tiles holding cell (7, 99): the tile a hint at (10.5, 20.5) reaches
// first answers 2000 m, the one the map holds first 7000 m. The hint's tile is
// (1000000, 2000000); (-1, +1) is step 3 and (-1, 0) step 7, while the map
// holds (-1, 0) first by its coordinates.
void writeHintAndMapOrderTiles(const std::string& root) {
  // Cell tiles are 2 degrees or 20000 units a side: (10.5 + 90) / 2 = 50.25 gives row 50 and y
  // 1000000, (20.5 + 180) / 2 = 100.25 gives column 100 and x 2000000. One row south is therefore
  // 980000 and one column east 2020000.
  const std::string gsm = root + "/tiles_cell/gsm";
  ::mkdir((root + "/tiles_cell").c_str(), 0700);
  ::mkdir(gsm.c_str(), 0700);
  const std::string key = std::to_string(gsmCell(7, 99).getSecKey());
  writeCellTile(gsm + "/t00000001", "gsm", "[((7, 99), 100, 200, 2)]",
                "{'sec_key': " + key + ", 'y': 980000, 'x': 2020000}");
  writeCellTile(gsm + "/t00000002", "gsm", "[((7, 99), 100, 200, 7)]",
                "{'sec_key': " + key + ", 'y': 980000, 'x': 2000000}");
}

TEST_F(TilesManagerServiceTest, NeighboursAreSearchedInRingOrderBeforeTheRest) {
  writeHintAndMapOrderTiles(root);
  makeIndexed();
  silo->sync([&] {
    ASSERT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.size(), 2u);
    GXTypeLocation hint;
    hint.coordinate = {10.5, 20.5};
    hint.horizontalAccuracy = 100;
    // The hint needs a current time, since an old one no longer steers the search.
    hint.timestamp = gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count();
    GXTypeLocation location;
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, 99), hint, location));
    EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 2000);
    // Without a hint the map's order decides.
    manager->getTilesSet(kTileTypeGsm).knownCache->clear();
    // Had the known cache not been emptied, it would repeat the 2000 m answer. With it empty the
    // tiles are searched again, and of two tiles at y 980000 the one at x 2000000 comes before the
    // one at 2020000, giving 7000 m.
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, 99), GXTypeLocation(), location));
    EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 7000);
  });
}

TEST_F(TilesManagerServiceTest, CellLookupsKeepTheDaemonsTimeWhenAManualClockMovesIt) {
  writeHintAndMapOrderTiles(root);
  clock.emplace();
  makeIndexed();
  // Far past the hint's 1800 s: a fix stamped now must still count as fresh.
  clock->advance(3 * 3600.0);
  // The clock is now 10800 s ahead. If the lookup measured the hint's age by a clock that had not
  // moved, the stamp would be far outside the 1800 s, the hint would be dropped and the map's
  // order would answer 7000 m.
  silo->sync([&] {
    GXTypeLocation hint;
    hint.coordinate = {10.5, 20.5};
    hint.horizontalAccuracy = 100;
    hint.timestamp = GXCommonGetCurrentReferenceTime();
    GXTypeLocation location;
    ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, 99), hint, location));
    EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 2000);
    // The answer is stamped with the daemon's time too. Exact equality holds only because the
    // clock stands still between the lookup and this reading.
    EXPECT_DOUBLE_EQ(location.timestamp, GXCommonGetCurrentReferenceTime());
  });
}

TEST_F(TilesManagerServiceTest, NeighboursOverTheMeridianAreSearchedInRingOrder) {
  const std::string gsm = root + "/tiles_cell/gsm";
  ::mkdir((root + "/tiles_cell").c_str(), 0700);
  ::mkdir(gsm.c_str(), 0700);
  const std::string key = std::to_string(gsmCell(7, 99).getSecKey());
  // Each cell is held by the first-ring tile over the meridian (uncertainty
  // 2) and by the tile south of the hint's (-1, 0), step 7 (uncertainty 7).
  struct Case {
    double longitude;
    int32_t ci, acrossX, hintX;
  };
  const Case cases[] = {
      {179.5, 99, 0, 3580000},   // east of the last column comes the first: (0, +1), step 4
      {-179.5, 98, 3580000, 0},  // west of the first column comes the last: (0, -1), step 1
  };
  // Numbers the files t00000001 to t00000004, two for each case. The seven zeros leave room for
  // one digit: a tenth file would get nine digits, and listing deletes such a name.
  int file = 0;
  for (const Case& c : cases) {
    // Each case needs its own cell number. The tile over the meridian in one case is the hint's
    // own tile in the other, so with a shared number the hint's tile would hold the cell as well
    // and the order of the neighbours would not be tested.
    const std::string cell = "[((7, " + std::to_string(c.ci) + "), 100, 200, ";
    writeCellTile(gsm + "/t0000000" + std::to_string(++file), "gsm", cell + "2)]",
                  "{'sec_key': " + key + ", 'y': 1000000, 'x': " + std::to_string(c.acrossX) + "}");
    writeCellTile(gsm + "/t0000000" + std::to_string(++file), "gsm", cell + "7)]",
                  "{'sec_key': " + key + ", 'y': 980000, 'x': " + std::to_string(c.hintX) + "}");
  }
  makeIndexed();
  silo->sync([&] {
    ASSERT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.size(), 4u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.longitude);
      GXTypeLocation hint;
      hint.coordinate = {10.5, c.longitude};
      hint.horizontalAccuracy = 100;
      hint.timestamp = gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count();
      GXTypeLocation location;
      ASSERT_TRUE(manager->getLocationByCell(gsmCell(7, c.ci), hint, location));
      EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 2000);
      // Confirms which side of the meridian answered. Column 0 spans -180 to -178 degrees; column
      // 3580000 spans 178 to 180, and negating the longitude lets one comparison serve both.
      EXPECT_LT(c.acrossX == 0 ? location.coordinate.longitude : -location.coordinate.longitude, -178.0);
    }
  });
}

TEST_F(TilesManagerServiceTest, TileStatsSumTheCellSetsAndStartAgain) {
  const std::string gsm = root + "/tiles_cell/gsm";
  ::mkdir((root + "/tiles_cell").c_str(), 0700);
  ::mkdir(gsm.c_str(), 0700);
  writeCellTile(gsm + "/t00000001", "gsm", "[((7, 99), 100, 200, 3)]", "{'sec_key': 5}");
  makeIndexed();
  silo->sync([&] {
    manager->getTilesSet(kTileTypeWifi).numberOfDownloadedTile = 4;
    manager->getTilesSet(kTileTypeWifi).numberOfDownloadedTileOverCellular = 1;
    manager->getTilesSet(kTileTypeDem).numberOfDownloadedTile = 2;
    manager->getTilesSet(kTileTypeGsm).numberOfDownloadedTile = 3;
    manager->getTilesSet(kTileTypeLte).numberOfDownloadedTile = 5;
    manager->getTilesSet(kTileTypeCdma).numberOfDownloadedTileOverCellular = 6;
    // A coarse set's count must stay out of the cell total: the expected 8 is GSM's 3 plus LTE's
    // 5, and 108 would mean that the coarse sets were added.
    manager->getTilesSet(kTileTypeCoarseGsm).numberOfDownloadedTile = 100;
    GXDaemonStats_Type::LocationNetworkQueries record;
    manager->getTileStats(record);
    EXPECT_EQ(record.wifiTilesDownloaded, 4);
    EXPECT_EQ(record.wifiTilesDownloaded3G, 1);
    EXPECT_EQ(record.wifiTilesCached, 0);
    EXPECT_EQ(record.demTilesDownloaded, 2);
    EXPECT_EQ(record.cellTilesDownloaded, 8);
    EXPECT_EQ(record.cellTilesDownloaded3G, 6);
    EXPECT_EQ(record.cellTilesCached, 1);
    // Reading the stats sets the download counters back to zero, so a second record starts from
    // nothing. The cached figure is no such counter: it is the number of tiles held now, and the
    // one GSM tile is still there.
    GXDaemonStats_Type::LocationNetworkQueries again;
    manager->getTileStats(again);
    EXPECT_EQ(again.wifiTilesDownloaded, 0);
    EXPECT_EQ(again.cellTilesDownloaded, 0);
    EXPECT_EQ(again.cellTilesCached, 1);
  });
}

}  // namespace

/*
 * Checks the area queries against small tiles written to disk for each test. The application tests
 * place entries close to tile edges, so a right answer needs the neighbour search, including
 * across the 180th meridian. The others cover the manager being off or not yet indexed, the
 * preload manifest with its set empty, filled and inactive, and the coarse cell lookup for several
 * radio types. Where a setting or a tile changes within a test, the manager is dropped in its silo
 * and built again.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesAreaQueries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;
using ::testing::HasSubstr;
using AppAvailability = GXTilesAreaQueries::AppAvailability;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Holds the two neighbouring application tiles and one fixed question, so the tests differ only in
// what they ask about the answer.
class TilesAreaQueriesTest : public GXTilesManagerFixture {
 protected:
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    useClosedServers();
    state->storefront = "143455-2,29";
  }
  // The app tiles (0.5 degrees, 1000 x 1000 sub-cells) at (10.0, 20.0) and
  // south of it at (9.5, 20.0), each with one entry near their shared edge
  // and one regional entry.
  void writeAppTiles() {
    // The fields of the first entry are row, column, id, radius in tens of metres, rank when
    // installed, rank when not, age and tourist flag. Row 2, column 600 is at about (10.001,
    // 20.3), right at the query point. Entry 43 at row 500 lies near latitude 10.25, far outside
    // the 500 m area.
    const std::string app = root + "/tiles_app_v2/";
    writeTile(app + "t00000001",
              "t.app_tile([(2, 600, 42, 25, 3, 4, 7, 1), (500, 100, 43)], regional=[(0, 0, 44)], grid=(10, 10), "
              "sub_grid=1000, header={'y': 1000000, 'x': 2000000, 'corner': (10.0, 20.0), 'delta': (0.5, 0.5)})");
    // Row 997 is at latitude 9.5 + 997 x 0.0005 = 9.9985, under 300 m south of the query point, so
    // entry 50 is within reach although it sits in the other tile.
    writeTile(app + "t00000002",
              "t.app_tile([(997, 600, 50)], regional=[(0, 0, 51)], grid=(10, 10), sub_grid=1000, "
              "header={'y': 995000, 'x': 2000000, 'corner': (9.5, 20.0), 'delta': (0.5, 0.5)})");
  }
  std::vector<AppAvailability> apps(bool regional, bool* result = nullptr) {
    std::vector<AppAvailability> out;
    // The point is about 110 m north of the edge between the two tiles.
    const bool ok = in([&] { return manager->getAppAvailabilityForArea(10.001, 20.3, 500, out, regional); });
    if (result) *result = ok;
    return out;
  }
};

// A set ignores order and repeats, so these comparisons show which applications came, not how
// often.
std::set<uint32_t> ids(const std::vector<AppAvailability>& apps) {
  std::set<uint32_t> out;
  for (const auto& a : apps) out.insert(a.zenoId);
  return out;
}

TEST_F(TilesAreaQueriesTest, AppsOfThePointsTileAndItsNeighbours) {
  writeAppTiles();
  makeIndexed();
  ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypeApp).tiles.size(); }), 2u);
  bool ok = false;
  // Regional entry 44 sits at longitude 20.0, some 30 km from the point, and is still expected:
  // the area does not limit regional entries.
  const auto withRegional = apps(true, &ok);
  EXPECT_TRUE(ok);
  // The neighbour's regional entry never comes: neighbours are searched
  // without them.
  EXPECT_EQ(ids(withRegional), (std::set<uint32_t>{42, 44, 50}));
  EXPECT_EQ(ids(apps(false)), (std::set<uint32_t>{42, 50}));

  const AppAvailability& a = *std::find_if(withRegional.begin(), withRegional.end(),
                                           [](const AppAvailability& x) { return x.zenoId == 42; });
  EXPECT_EQ(a.ageRating, 7u);
  EXPECT_TRUE(a.touristApp);
  // Stored as 25 tens of metres.
  EXPECT_EQ(a.effectiveRadiusMetersIfInstalled, 250u);
  EXPECT_EQ(a.heroAppRankInstalled, 3u);
  EXPECT_EQ(a.heroAppRankUnInstalled, 4u);
  // A 0.5 degree tile divided into 1000 sub-cells.
  EXPECT_DOUBLE_EQ(a.spanLat, 0.0005);
  EXPECT_DOUBLE_EQ(a.spanLon, 0.0005);
  // The tolerance is one sub-cell, so the check does not depend on which point of the cell is
  // reported.
  EXPECT_NEAR(a.latitude, 10.0 + 2 * 0.0005, 0.0005);
  EXPECT_NEAR(a.longitude, 20.0 + 600 * 0.0005, 0.0005);
}

TEST_F(TilesAreaQueriesTest, AppsOverTheMeridianComeFromTheTileOnTheOtherSide) {
  // The last app tile before the 180th meridian and the first after it, each
  // with one entry a few metres from it.
  const std::string app = root + "/tiles_app_v2/";
  // Column 998 is at 179.5 + 0.499 = 179.999 and row 600 at -17 + 0.3 = -16.7. The header's x is
  // (179.5 + 180) x 10000 = 3595000.
  writeTile(app + "t00000001",
            "t.app_tile([(600, 998, 60)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 730000, 'x': 3595000, 'corner': (-17.0, 179.5), 'delta': (0.5, 0.5)})");
  // Column 1 is at -179.9995, and x 0 is the first column east of the meridian.
  writeTile(app + "t00000002",
            "t.app_tile([(600, 1, 61)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 730000, 'x': 0, 'corner': (-17.0, -180.0), 'delta': (0.5, 0.5)})");
  makeIndexed();
  ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypeApp).tiles.size(); }), 2u);
  // The meridian itself too: the grid files +180 under -180.
  for (double longitude : {179.9995, -179.9995, 180.0, -180.0}) {
    SCOPED_TRACE(longitude);
    std::vector<AppAvailability> out;
    EXPECT_TRUE(in([&] { return manager->getAppAvailabilityForArea(-16.6998, longitude, 500, out, false); }));
    // Whichever side the point is on, one of the two entries comes from its own tile and the other
    // from over the meridian.
    EXPECT_EQ(ids(out), (std::set<uint32_t>{60, 61}));
    // Positions must be reported on each tile's own side. One still moved by a whole turn, such as
    // -180.001, would miss the tolerance.
    for (const AppAvailability& a : out) EXPECT_NEAR(std::fabs(a.longitude), 179.9995, 0.001) << a.zenoId;
  }
}

// An empty list has two meanings, told apart by the result: true when the manager is off, false
// when the tiles are not listed yet.
TEST_F(TilesAreaQueriesTest, AppsWhenOffOrBeforeTheFirstUnlock) {
  writeAppTiles();
  GXDaemonSettings::instance()->set("IsUseTileManager", false);
  make();
  bool ok = false;
  EXPECT_TRUE(apps(true, &ok).empty());
  EXPECT_TRUE(ok);
  silo->sync([&] { manager.reset(); });

  // This also puts the setting back for the tests that follow.
  GXDaemonSettings::instance()->set("IsUseTileManager", true);
  make(true);
  GXLogCapture log;
  EXPECT_TRUE(apps(true, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_THAT(log.text(), HasSubstr("TILE: getAppAvailabilityForArea, index is not available until first unlock"));
}

TEST_F(TilesAreaQueriesTest, RegionPreloadManifest) {
  makeIndexed();
  // Three regions are put in beforehand to show that a failed query still empties the vector.
  std::vector<GXMarketRegion> regions(3);
  EXPECT_FALSE(in([&] { return manager->getRegionPreloadManifest(&regions); }));  // no tile
  EXPECT_TRUE(regions.empty());
  silo->sync([&] { manager.reset(); });

  // The tile holds only a header, which is enough for the query to succeed; its regions are not
  // checked.
  writeTile(root + "/tiles_preload_manifest/t00000001", "t.header_location(y=0, x=0, corner=(-90, -180))");
  makeIndexed();
  ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypePreloadManifest).tiles.size(); }), 1u);
  EXPECT_TRUE(in([&] { return manager->getRegionPreloadManifest(&regions); }));
  silo->sync([&] { manager.reset(); });

  // The tile is still on disk, so the false below comes from the set being inactive.
  GXDaemonSettings::instance()->set("TilePreloadManifestTilesActive", false);
  makeIndexed();
  EXPECT_FALSE(in([&] { return manager->getRegionPreloadManifest(&regions); }));
  GXDaemonSettings::instance()->set("TilePreloadManifestTilesActive", true);
}

// The network is fixed at 310/410 to match the coarse tile; only radio type, area and cell number
// vary.
GXCell cellOf(int32_t rat, int32_t lac, int32_t ci) {
  GXTelephonyService_Type::Cell rec;
  rec.MCC = 310;
  rec.MNC = 410;
  rec.LAC = lac;
  rec.CI = ci;
  return GXCell(rec, rat);
}

TEST_F(TilesAreaQueriesTest, CoarseCellOnly) {
  using namespace GXTelephonyService_Type;
  ::mkdir((root + "/tiles_cell/coarse-gsm").c_str(), 0700);
  // The key is country, network and area code, followed by latitude, longitude and a radius of 50,
  // which comes back as 50000 m.
  writeTile(root + "/tiles_cell/coarse-gsm/t00000002", "t.cell_tile('coarse', [((310, 410, 8), 10, 20, 50)])");
  makeIndexed();
  GXTypeLocation location;
  // A UMTS cell is answered from the GSM tile. Its cell number 5 is not in the tile; the area code
  // 8 alone makes the match.
  ASSERT_TRUE(in([&] { return manager->getCoarseCellLocationByCell(cellOf(kRatUMTS, 8, 5), {}, location); }));
  EXPECT_EQ(location.type, 7);
  EXPECT_DOUBLE_EQ(location.horizontalAccuracy, 50000);
  // The same record is passed again with an unknown area code, to show that the earlier answer
  // does not survive.
  EXPECT_FALSE(in([&] { return manager->getCoarseCellLocationByCell(cellOf(kRatUMTS, 9, 5), {}, location); }));
  EXPECT_EQ(location.horizontalAccuracy, -1);  // the empty record

  GXLogCapture log;
  EXPECT_FALSE(in([&] { return manager->getCoarseCellLocationByCell(cellOf(kRatCDMAEVDO, 8, 5), {}, location); }));
  EXPECT_FALSE(in([&] { return manager->getCoarseCellLocationByCell(cellOf(kRatSCDMA, 8, 5), {}, location); }));
  // LTE is a listed radio type, so this false must come without the un-supported message.
  EXPECT_FALSE(in([&] { return manager->getCoarseCellLocationByCell(cellOf(kRatLTE, 8, 5), {}, location); }));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("TILE: getCoarseCellLocationByCell, un-supported cell type"));
  // The first and the last occurrence are the same, so the message was logged exactly once.
  EXPECT_EQ(text.find("un-supported"), text.rfind("un-supported"));  // SCDMA only, not EVDO
}

}  // namespace

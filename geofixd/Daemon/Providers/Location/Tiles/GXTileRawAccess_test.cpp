/*
 * Follows one coarse GSM tile through its life: hidden while the device is locked, served after
 * the first listing, then deleted by path together with its file. In between, a terrain tile that
 * was requested but marked absent shows how the missing flag is raised. The steps share one
 * manager and build on each other, so their order matters.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileRawAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

class TileRawAccessTest : public GXTilesManagerFixture {};

TEST_F(TileRawAccessTest, TilesAreServedOnlyAfterTheFirstListingAndDeletedByPath) {
  // One coarse tile covers the earth.
  const std::string file = root + "/tiles_cell/coarse-gsm/t00000001";
  writeTile(file, "t.cell_tile('coarse', [((310, 410, 8), 10, 20, 50)], header={'y': 0, 'x': 0})", false);
  // Locked before the manager is made, so the first listing cannot happen yet.
  state->locked = true;
  make();
  std::string path;
  // Both start as true, so the checks below prove that the call clears them.
  bool accessible = true, missing = true;
  EXPECT_EQ(in([&] { return manager->rawAccess().getRawTileFile(kTileTypeCoarseGsm, 10, 20, path, accessible, missing); }),
            nullptr);
  EXPECT_FALSE(accessible);
  EXPECT_FALSE(missing);

  state->locked = false;
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  // The notification only starts the listing, so the test waits for it.
  ASSERT_TRUE(plat::testing::eventually([&] { return in([&] { return manager->indexedAvailableFiles(); }); }));
  silo->sync([&] {
    // The position is far from the tile's single entry at (10, 20), yet it leads to the same tile.
    GXTileFile* tile = manager->rawAccess().getRawTileFile(kTileTypeCoarseGsm, -40, 100, path, accessible, missing);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(path, file);
    EXPECT_TRUE(accessible);
    EXPECT_FALSE(missing);

    // A listed tile the server lacks is reported missing.
    const double now = GXCommonGetCurrentReferenceTime();
    GXTileFileDownloadDetails details;
    details.timestamp = now;
    ASSERT_TRUE(manager->requestDownload(kTileTypeDem, 37.3, -122.0, TileId::kNoKey, "", details, now));
    // The server's answer is set by hand on the entry the request has just listed.
    manager->downloadList().begin()->second->tileDoesNotExistOnTheServer = true;
    EXPECT_FALSE(manager->rawAccess().getRawTileFile(kTileTypeDem, 37.3, -122.0, path, accessible));
    EXPECT_EQ(manager->rawAccess().getRawTileFile(kTileTypeDem, 37.3, -122.0, path, accessible, missing), nullptr);
    EXPECT_TRUE(missing);

    // One extra character is enough for the path not to match.
    EXPECT_FALSE(manager->rawAccess().deleteTileFile(kTileTypeCoarseGsm, file + "x"));
    EXPECT_TRUE(manager->rawAccess().deleteTileFile(kTileTypeCoarseGsm, file));
    EXPECT_EQ(manager->getTilesSet(kTileTypeCoarseGsm).tiles.size(), 0u);
    // The entry is already gone, so a second deletion finds nothing.
    EXPECT_FALSE(manager->rawAccess().deleteTileFile(kTileTypeCoarseGsm, file));
  });
  EXPECT_FALSE(pathExists(file));
}

}  // namespace

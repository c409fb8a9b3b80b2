#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileAgeing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// The Wi-Fi tables ask the vended data protection manager.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using namespace GXTilesManager_Type;
using ::testing::HasSubstr;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kDay = 86400;

class TileAgeingTest : public GXTilesManagerFixture {
 protected:
  // An elevation tile of its own grid cell `n` in the set, with a file, last
  // accessed and generated the given seconds before `now`.
  GXTileFile& addDemTile(int n, double now, double accessAge, double dataAge, bool corrupt = false) {
    GXTilesSet& set = manager->getTilesSet(kTileTypeDem);
    std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(kTileTypeDem, nullptr);
    tile->setTileId(TileId(kTileTypeDem, 1000 * n, 1000));
    char name[16];
    std::snprintf(name, sizeof name, "t%08d", n);
    tile->setLocalfilename(name);
    std::ofstream(tile->getLocalFilePath()) << "tile";
    tile->initAccessTimestamp(now - accessAge);
    tile->generationTime = now - dataAge;
    if (corrupt) tile->markCorrupted();
    const TileId id = tile->getTileId();
    return *(set.tiles.slot(id) = std::move(tile));
  }
};

TEST_F(TileAgeingTest, AboveItsMaximumASetLosesItsLeastRecentlyUsedTilesOnePerPass) {
  makeIndexed();
  const double now = GXCommonGetCurrentReferenceTime();
  std::vector<std::string> files;
  silo->sync([&] {
    ASSERT_EQ(manager->getTilesSet(kTileTypeDem).maxNumOfTiles, 200);
    // Tile n was last used n minutes ago: 200 to 204 are the oldest.
    for (int n = 0; n < 205; ++n) files.push_back(addDemTile(n, now, 60.0 * n, 0).getLocalFilePath());
    manager->ageing().deleteAgedTiles(now);
  });
  settle();
  silo->sync([&] {
    GXTilesSet& set = manager->getTilesSet(kTileTypeDem);
    EXPECT_EQ(set.tiles.size(), 200u);
    for (int n = 0; n < 205; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(set.tiles.contains(TileId(kTileTypeDem, 1000 * n, 1000)), n < 200);
      EXPECT_EQ(pathExists(files[n]), n < 200);
    }
  });
}

TEST_F(TileAgeingTest, AccessAgeDataAgeAndCorruptionDeleteATile) {
  makeIndexed();
  struct Case {
    double accessAge;
    double dataAge;
    bool corrupt;
    bool deleted;
  };
  const Case cases[] = {
      {7 * kDay + 1, 0, false, true},  {7 * kDay - 1, 0, false, false}, {0, 93 * kDay + 1, false, true},
      {0, 93 * kDay - 1, false, false}, {0, 0, true, true},
  };
  const double now = GXCommonGetCurrentReferenceTime();
  std::vector<std::string> files;
  silo->sync([&] {
    for (size_t n = 0; n < std::size(cases); ++n) {
      const Case& c = cases[n];
      files.push_back(addDemTile(static_cast<int>(n), now, c.accessAge, c.dataAge, c.corrupt).getLocalFilePath());
    }
    manager->ageing().deleteAgedTiles(now);
  });
  settle();
  silo->sync([&] {
    GXTilesSet& set = manager->getTilesSet(kTileTypeDem);
    for (size_t n = 0; n < std::size(cases); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(set.tiles.contains(TileId(kTileTypeDem, 1000 * static_cast<int32_t>(n), 1000)), !cases[n].deleted);
      EXPECT_EQ(pathExists(files[n]), !cases[n].deleted);
    }
  });
}

TEST_F(TileAgeingTest, AWifiTileAgesByTheTimesStoredWithItsHeader) {
  wifiTables = true;
  makeIndexed();
  TileId id(kTileTypeWifi);
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, 37.33, -122.03, 0.05, 0.05, TileId::kNoKey);
  const GXWifiTileTableName::TileXY xy{id.tileX, id.tileY};
  char header[200];
  std::snprintf(header, sizeof header, "{'y': %d, 'x': %d, 'corner': (%.6f, %.6f), 'input_points': 1}", id.tileY,
                id.tileX, id.getSouthwestLatitude(), id.getSouthwestLongitude());
  writeTile(root + "/tiles/t00000007", std::string("t.wifi_tile([('02:00:00:00:00:01', (1, 2, 3, 4))], header=") +
                                           header + ")");
  const double now = GXCommonGetCurrentReferenceTime();
  silo->sync([&] { ASSERT_EQ(manager->addWifiTilesInDirectoryToDatabase(root + "/tiles", now).size(), 1u); });
  // Stored and accessed now: kept a minute short of 7 days, deleted a minute past.
  for (const bool past : {false, true}) {
    SCOPED_TRACE(past);
    GXLogFileCapture log(root + "/ageing.log");
    silo->sync([&] { manager->ageing().deleteAgedTiles(now + 7 * kDay + (past ? 60 : -60)); });
    settle();
    std::string decision;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
      if (line.find("Decision to delete aged wifi tiles.") != std::string::npos) decision = line;
    EXPECT_THAT(decision, HasSubstr("\"tileHeader\""));
    EXPECT_THAT(decision, HasSubstr(past ? "\"isDelete\":true" : "\"isDelete\":false"));
    silo->sync([&] {
      EXPECT_EQ(manager->getTilesSet(kTileTypeWifi).tiles.contains(id), !past);
      EXPECT_EQ(GXWifiTileHeaderDatabase::instance().selectByTileXY(xy).has_value(), !past);
    });
  }
}

TEST_F(TileAgeingTest, TheCleanupDropsOldAndFarListedTilesWithTheirData) {
  makeIndexed();
  const double now = GXCommonGetCurrentReferenceTime();
  struct Case {
    const char* name;
    double latitude;
    double requestAge;
    bool kept;
  };
  // The fix is at (37.3, -122.0); 40 degrees north is far for an elevation tile.
  const Case cases[] = {
      {"7 days old", 37.3, 7 * kDay, false},
      {"6 days old", 37.5, 6 * kDay, true},
      {"far and fresh", 77.3, 0, false},
  };
  std::vector<std::pair<TileId, std::string>> listed;
  silo->sync([&] {
    GXClientLocation fix;
    fix.coordinate = {37.3, -122.0};
    fix.horizontalAccuracy = 50;
    fix.timestamp = now - 60;
    manager->TEST_setLastLocation(fix);
    for (const Case& c : cases) {
      GXTileFileDownloadDetails details;
      details.timestamp = now - c.requestAge;
      ASSERT_TRUE(manager->requestDownload(kTileTypeDem, c.latitude, -122.0, TileId::kNoKey, "", details, now));
      TileId id(kTileTypeDem);
      GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, c.latitude, -122.0, 0.1, 0.1, TileId::kNoKey);
      listed.emplace_back(id, manager->downloadList().at(id)->getLocalFilePath());
    }
    // A leftover file of the 7-day-old request: its data goes with it.
    std::ofstream(listed[0].second) << "old";
    manager->onCleanupAgedTiles();
  });
  settle();
  silo->sync([&] {
    for (size_t n = 0; n < std::size(cases); ++n) {
      SCOPED_TRACE(cases[n].name);
      EXPECT_EQ(manager->downloadList().count(listed[n].first) != 0, cases[n].kept);
    }
  });
  EXPECT_FALSE(pathExists(listed[0].second));
}

TEST_F(TileAgeingTest, AListedTileFileWhoseBytesCannotBeReadGoesWithItsProperties) {
  const std::string gsm = root + "/tiles_cell/gsm";
  struct Case {
    const char* name;
    uintmax_t keptBytes;  // of a whole tile; 0 keeps no bytes
    bool listed;
  } cases[] = {
      {"t00000001", UINTMAX_MAX, true},
      {"t00000002", 100, false},  // its header section ends early
      {"t00000003", 0, false},
  };
  for (const Case& c : cases) {
    writeTile(gsm + "/" + c.name, gsmTile(5, 1000000 + 20000 * static_cast<int32_t>(&c - cases), 2000000), false);
    if (c.keptBytes != UINTMAX_MAX) std::filesystem::resize_file(gsm + "/" + c.name, c.keptBytes);
    std::ofstream(gsm + "/" + c.name + ".plist") << "";
  }
  GXLogFileCapture log(root + "/listing.log");
  makeIndexed();
  settle();
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathExists(gsm + "/" + c.name), c.listed);
    EXPECT_EQ(pathExists(gsm + "/" + c.name + ".plist"), c.listed);
    if (!c.listed) {
      EXPECT_THAT(log.text(), HasSubstr(gsm + "/" + c.name));
    }
  }
}

TEST_F(TileAgeingTest, LocationServicesOffOrAResetEmptyEverySetWithItsFiles) {
  const std::string cell = root + "/tiles_cell";
  for (GXClientManager_Type::Notification notification :
       {GXClientManager_Type::kNotificationLocationServicesStatus, GXClientManager_Type::kNotificationReset}) {
    SCOPED_TRACE(notification);
    writeTile(cell + "/gsm/t00000001", gsmTile(5, 1000000, 2000000), false);
    writeTile(cell + "/lte/t00000002",
              "t.cell_tile('lte', [((7, 99), 100, 200, 3)], header={'sec_key': 5, 'y': 1000000, 'x': 2000000})",
              false);
    makeIndexed();
    state->listenerResets = 0;
    const double now = GXCommonGetCurrentReferenceTime();
    silo->sync([&] {
      EXPECT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.size(), 1u);
      EXPECT_EQ(manager->getTilesSet(kTileTypeLte).tiles.size(), 1u);
      GXTileFileDownloadDetails details;
      details.timestamp = now;
      ASSERT_TRUE(manager->requestDownload(kTileTypeDem, 37.3, -122.0, TileId::kNoKey, "", details, now));
      GXClientManager_Type::NotificationData data;
      data.locationServicesState = 0;
      manager->onClientNotification(notification, data);
    });
    settle();
    silo->sync([&] {
      for (uint32_t type = 0; type < kNumTileSets; ++type) EXPECT_EQ(manager->getTilesSet(type).tiles.size(), 0u);
      EXPECT_TRUE(manager->downloadList().empty());
    });
    // The Wi-Fi server response listener's per-tile counts go too.
    EXPECT_EQ(state->listenerResets.load(), 1);
    EXPECT_FALSE(pathExists(cell + "/gsm/t00000001"));
    EXPECT_FALSE(pathExists(cell + "/gsm/t00000001.plist"));
    EXPECT_FALSE(pathExists(cell + "/lte/t00000002"));
    silo->sync([&] {
      client.reset();
      manager.reset();
    });
  }
  // Switching them on again keeps everything.
  writeTile(cell + "/gsm/t00000003", gsmTile(5, 1000000, 2000000), false);
  makeIndexed();
  state->listenerResets = 0;
  silo->sync([&] {
    GXClientManager_Type::NotificationData on;
    on.locationServicesState = 1;
    manager->onClientNotification(GXClientManager_Type::kNotificationLocationServicesStatus, on);
  });
  settle();
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 1u);
  EXPECT_TRUE(pathExists(cell + "/gsm/t00000003"));
  EXPECT_EQ(state->listenerResets.load(), 0);
}

// Switched off before the first unlock lists the sets, the tiles on disk are
// in no set yet: they go from the disk, not back into the sets at the unlock.
TEST_F(TileAgeingTest, LocationServicesOffBeforeTheFirstListingDeletesTheTilesOnDisk) {
  const std::string gsm = root + "/tiles_cell/gsm";
  writeTile(gsm + "/t00000001", gsmTile(5, 1000000, 2000000), false);
  std::ofstream(gsm + "/t00000001.plist") << "properties";
  std::ofstream(gsm + "/kept.ignore") << "kept";
  make(true);
  silo->sync([&] {
    ASSERT_FALSE(manager->indexedAvailableFiles());
    GXClientManager_Type::NotificationData off;
    off.locationServicesState = 0;
    manager->onClientNotification(GXClientManager_Type::kNotificationLocationServicesStatus, off);
  });
  settle();
  EXPECT_FALSE(pathExists(gsm + "/t00000001"));
  EXPECT_FALSE(pathExists(gsm + "/t00000001.plist"));
  EXPECT_TRUE(pathExists(gsm + "/kept.ignore"));

  state->locked = false;
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return in([&] { return manager->indexedAvailableFiles(); }); }));
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 0u);
}

}  // namespace

/*
 * Drives the tiles manager and its download scheduler against a test tile server and checks the
 * slots, the download list, the tile sets, the files on disk and the Wi-Fi tables. A typical test
 * sets the server addresses and device state, builds the manager with makeIndexed(), calls
 * requestDownload() in the manager's silo, waits for a notification and calls settle() before it
 * reads the result in the silo again. Manager state belongs to the silo, so code on the test
 * thread reaches it through in() or silo->sync(). The tile server and its files are shared by the
 * whole suite, while the manager is built anew by each test.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadScheduler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <utility>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestTileServer.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "platform/keybag/FileProtection.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

// Nothing reads this pointer or kRoot: each variable exists for its initializer, which runs before
// main. Within one source file such initializers run in the order written, so the service table
// comes before the platform root.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using namespace GXTilesManager_Type;
using plat::testing::eventually;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Goes into both the request and the header of the GSM tiles served, so that the two agree on the
// tile's id. The Wi-Fi tests use TileId::kNoKey instead.
constexpr uint64_t kKey = 0x1234;

// The tile server: gzip tiles under /files, and /stall for one that never ends.
class TileDownloadSchedulerTest : public GXTilesManagerFixture {
 protected:
  // The suite shares one server, and nothing here clears its folder between tests. A test that
  // needs a tile the server lacks must therefore pick a position no other test serves, such as
  // -40.5, 60.5 or -30.5, 100.5.
  static void SetUpTestSuite() {
    tiles_ = new GXTestTileServer();
    files_ = tiles_->files();
  }
  static void TearDownTestSuite() { delete tiles_; }
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    tiles_->trust();
  }

  static TileId idOf(uint32_t type, double latitude, double longitude, double span, uint64_t key) {
    TileId id(type);
    // One span serves as both height and width. It has to be the span the manager uses for the
    // type (2.0 degrees for GSM, 0.05 for Wi-Fi), because the tests look up lists and sets by this
    // id and a different span would give a different tile.
    GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, latitude, longitude, span, span, key);
    return id;
  }
  // The gzip GSM tile of the tile holding the position, where the cell set's server offers it.
  static TileId serveGsmTile(double latitude, double longitude) {
    const TileId id = idOf(kTileTypeGsm, latitude, longitude, 2.0, kKey);
    // The path must match the address the scheduler builds: the cell server's address, then /3/v1,
    // then the id's server file name and .gz. Note that gsmTile() takes y before x.
    writeTile(files_ + "/3/v1" + id.getServerFileName() + ".gz", gsmTile(kKey, id.tileY, id.tileX), true);
    return id;
  }
  static std::string url(const std::string& path) { return tiles_->url(path); }
  // The generator's expression of a Wi-Fi tile of `id` with two access points.
  static std::string wifiTile(const TileId& id) {
    // Even with the longest coordinates the header text stays below 100 characters, so it is not
    // truncated. The count of 2 in the header matches the two access points in the returned
    // expression, and the database checks later expect that same 2.
    char header[200];
    std::snprintf(header, sizeof header, "{'y': %d, 'x': %d, 'corner': (%.6f, %.6f), 'input_points': 2}", id.tileY,
                  id.tileX, id.getSouthwestLatitude(), id.getSouthwestLongitude());
    return std::string("t.wifi_tile([('02:00:00:00:00:01', (1, 2, 3, 4)), ('02:00:00:00:00:02', (5, 6, 7, 8))], "
                       "header=") + header + ")";
  }
  static GXTileFileDownloadDetails asked(double now) {
    // Only the timestamp is set. The cellular flags and the neighbour count keep their defaults,
    // so a test that needs one of them sets it on the returned value.
    GXTileFileDownloadDetails details;
    details.timestamp = now;
    return details;
  }

  static GXTestTileServer* tiles_;
  static std::string files_;
};

GXTestTileServer* TileDownloadSchedulerTest::tiles_ = nullptr;
std::string TileDownloadSchedulerTest::files_;

// Follows one GSM tile through the full path twice. The first pass files it as a new tile, and the
// second, for the same id, has to replace the tile's file instead of adding another.
TEST_F(TileDownloadSchedulerTest, ADownloadedTileEntersItsSetIsPublishedAndReplacesItsOlderFile) {
  useServers(url("/files"), url("/files"));
  makeIndexed();
  const TileId id = serveGsmTile(10.5, 20.5);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, 10.5, 20.5, kKey, "", asked(now), now); }));
  // The idle notification is the one to wait for: it comes from the check after the completion,
  // once both slots are free, so the tile's own notification has already gone out by then.
  // settle() then lets the remaining queued work finish before state is read.
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 1; }));
  settle();
  std::vector<NotificationData> downloaded = notifications.downloaded();
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_TRUE(downloaded[0].tileHeaderParsed);
  EXPECT_EQ(downloaded[0].tileType, kTileTypeGsm);
  EXPECT_EQ(downloaded[0].serverUrl, url("/files") + "/3/v1");
  EXPECT_EQ(downloaded[0].serverFilename, id.getServerFileName());
  const std::string first = downloaded[0].absoluteLocalFilename;
  EXPECT_TRUE(pathExists(first));
  silo->sync([&] {
    GXTilesSet& set = manager->getTilesSet(kTileTypeGsm);
    EXPECT_TRUE(set.tiles.contains(id));
    EXPECT_TRUE(manager->downloadList().empty());
    EXPECT_EQ(set.numberOfDownloadedTile, 1);
    EXPECT_EQ(set.numberOfDownloadedTileOverCellular, 0);
    EXPECT_EQ(set.bytes.responsesReceived, 1);
    EXPECT_FALSE(manager->downloads().smallSlot().isInUse);
    EXPECT_FALSE(manager->downloads().largeSlot().isInUse);
  });

  // Two days on its data has expired: the refresh takes a new file name and
  // the older file goes.
  const double later = now + 2 * 86400;
  // No clock is moved here. The two days exist only in the time handed to the request, which is
  // enough for the held tile to count as expired and be listed again.
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, 10.5, 20.5, kKey, "", asked(later), later); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 2; }));
  settle();
  downloaded = notifications.downloaded();
  ASSERT_EQ(downloaded.size(), 2u);
  EXPECT_TRUE(downloaded[1].tileHeaderParsed);
  EXPECT_NE(downloaded[1].absoluteLocalFilename, first);
  EXPECT_TRUE(pathExists(downloaded[1].absoluteLocalFilename));
  EXPECT_FALSE(pathExists(first));
  // The tile file has a .plist companion beside it, and both have to go with the replaced tile, or
  // every refresh would leave one behind.
  EXPECT_FALSE(pathExists(first + ".plist"));
  EXPECT_EQ(notifications.count(kNotificationNoActiveDownloads), 2u);
  // The set still holds one entry under this id, now pointing at the new file. A stale path here
  // would name a file that was just deleted.
  silo->sync([&] { EXPECT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.get(id)->getLocalFilePath(),
                             downloaded[1].absoluteLocalFilename); });
}

// The file is filed under the id asked for: one whose header names another
// tile is refused, and no file of it stays.
TEST_F(TileDownloadSchedulerTest, ADownloadWhoseHeaderNamesAnotherTileIsRefused) {
  useServers(url("/files"), url("/files"));
  makeIndexed();
  const TileId id = idOf(kTileTypeGsm, 11.0, 21.9, 2.0, kKey);
  // The file sits at the address of the tile asked for, but its header carries the x of the next
  // tile. The download itself therefore succeeds, and only the comparison of the header with the
  // requested id can refuse it.
  writeTile(files_ + "/3/v1" + id.getServerFileName() + ".gz", gsmTile(kKey, id.tileY, id.tileX + 1), true);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, 11.0, 21.9, kKey, "", asked(now), now); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 1; }));
  settle();
  silo->sync([&] {
    GXTilesSet& set = manager->getTilesSet(kTileTypeGsm);
    // Two outcomes are accepted: the set has no entry for the id, or it has one that still carries
    // the requested id and has no file on disk. What must not happen is the neighbour's data being
    // found under this id.
    const GXTileFile* tile = set.tiles.get(id);
    EXPECT_TRUE(tile == nullptr || tile->getTileId() == id);
    EXPECT_TRUE(tile == nullptr || !pathExists(tile->getLocalFilePath()));
  });
}

// Asking again for a listed tile changes nothing the schedule reads, so it
// sets off no check (each check that leaves both slots idle says so); asking
// with a link the tile may newly use does.
TEST_F(TileDownloadSchedulerTest, ARequestThatChangesNothingListedSetsOffNoCheck) {
  useServers(url("/files"), url("/files"));
  makeIndexed();
  const double now = GXCommonGetCurrentReferenceTime();
  // Not on the server: the tile stays listed and cools off.
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, -40.5, 60.5, kKey, "", asked(now), now); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) >= 1; }));
  settle();
  silo->sync([&] { EXPECT_EQ(manager->downloadList().size(), 1u); });
  const size_t checks = notifications.count(kNotificationNoActiveDownloads);
  // Each repeat carries a newer timestamp (now + 1 to now + 3), so the test also shows that a
  // newer timestamp alone is no reason to run the schedule.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, -40.5, 60.5, kKey, "", asked(now + i), now + i); }));
  }
  // There is no notification to wait for when the expected result is that nothing happens.
  // Draining the queued work first gives an unwanted check the chance to show up in the count.
  settle();
  EXPECT_EQ(notifications.count(kNotificationNoActiveDownloads), checks);
  GXTileFileDownloadDetails cellular = asked(now + 4);
  // The repeated request is merged into the listed entry, and the new flag widens the links it may
  // use, which triggers exactly one check. The tile is still cooling off, so that check starts
  // nothing and adds one idle notification.
  cellular.cellIfNotCurrent = true;
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, -40.5, 60.5, kKey, "", cellular, now + 4); }));
  EXPECT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == checks + 1; }));
  silo->sync([&] { EXPECT_TRUE(manager->downloadList().begin()->second->downloadDetails.cellIfNotCurrent); });
}

TEST_F(TileDownloadSchedulerTest, ADownloadedWifiTileLandsInTheTablesAndItsFileGoes) {
  // Wi-Fi tiles take their server address from this setting and not from useServers(), which
  // covers the elevation and the cell tiles. Their path also has no /3/v1 part, as the writeTile()
  // call below shows.
  GXDaemonSettings::instance()->set("WifiTilesServerUrl", url("/files"));
  useServers(url("/files"), url("/files"));
  wifiTables = true;
  makeIndexed();
  const TileId id = idOf(kTileTypeWifi, 37.33, -122.03, 0.05, TileId::kNoKey);
  const std::string tile = wifiTile(id);
  writeTile(files_ + id.getServerFileName() + ".gz", tile, true);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.33, -122.03, TileId::kNoKey, "", asked(now), now); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 1; }));
  settle();
  const std::vector<NotificationData> downloaded = notifications.downloaded();
  ASSERT_EQ(downloaded.size(), 1u);
  // Unlike a GSM tile, a Wi-Fi tile lives on as rows in the tables, so a successful save removes
  // the file. The set still lists the tile.
  EXPECT_FALSE(pathExists(downloaded[0].absoluteLocalFilename));
  const GXWifiTileTableName::TileXY xy{id.tileX, id.tileY};
  silo->sync([&] {
    EXPECT_TRUE(manager->getTilesSet(kTileTypeWifi).tiles.contains(id));
    const auto stored = GXWifiTileHeaderDatabase::instance().selectByTileXY(xy);
    ASSERT_TRUE(stored);
    // Stamped when the download completed, in whole seconds.
    const double stamped = stored->getAccessTimestamp().time_since_epoch().count();
    // The lower bound is truncated because the stored stamp has lost its fraction: with now at
    // 100.7, a tile completed at once is stamped 100, which would fail against 100.7 but passes
    // against 100.
    EXPECT_GE(stamped, std::trunc(now));
    EXPECT_LE(stamped, GXCommonGetCurrentReferenceTime());
    EXPECT_EQ(GXWifiTileRepository::instance().countAccessPointsInTile(GXWifiTileTableName(xy)), 2);
  });

  // Two days on, a refresh whose file is cut short after its header: the
  // save fails and the held tile keeps its rows.
  writeTile(files_ + id.getServerFileName() + ".gz", tile + "[:-4]", true);
  const double later = now + 2 * 86400;
  ASSERT_TRUE(
      in([&] { return manager->requestDownload(kTileTypeWifi, 37.33, -122.03, TileId::kNoKey, "", asked(later), later); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 2; }));
  settle();
  // A completion is published even when the save fails, so the count rises to 2 although the
  // tables did not change.
  ASSERT_EQ(notifications.downloaded().size(), 2u);
  silo->sync([&] {
    EXPECT_TRUE(manager->getTilesSet(kTileTypeWifi).tiles.contains(id));
    EXPECT_TRUE(GXWifiTileHeaderDatabase::instance().selectByTileXY(xy));
    EXPECT_EQ(GXWifiTileRepository::instance().countAccessPointsInTile(GXWifiTileTableName(xy)), 2);
  });
}

// A first download whose bytes do not save is a failed attempt: it stays
// listed through its cool-off, so asking again fetches nothing, and its one
// file waits for the unlock's import.
TEST_F(TileDownloadSchedulerTest, AWifiTileThatFailsToSaveCoolsOffInTheList) {
  GXDaemonSettings::instance()->set("WifiTilesServerUrl", url("/files"));
  useServers(url("/files"), url("/files"));
  wifiTables = true;
  makeIndexed();
  const TileId id = idOf(kTileTypeWifi, 37.43, -122.13, 0.05, TileId::kNoKey);
  // The slice takes the last four bytes off the tile, so the header still parses and names the
  // right id while the access point data is short. That puts the failure in the save step and not
  // in the header check.
  writeTile(files_ + id.getServerFileName() + ".gz", wifiTile(id) + "[:-4]", true);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.43, -122.13, TileId::kNoKey, "", asked(now), now); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) == 1; }));
  settle();
  const std::vector<NotificationData> downloaded = notifications.downloaded();
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_TRUE(pathExists(downloaded[0].absoluteLocalFilename));
  // The first round looks at the state the failed save left. The second asks again one second
  // later, well inside the cool-off, and expects the same state. An unchanged local path shows
  // that no new download began, since a new one would take a new file name.
  for (double at : {now, now + 1}) {
    if (at > now) {
      ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.43, -122.13, TileId::kNoKey, "", asked(at), at); }));
      settle();
    }
    silo->sync([&] {
      EXPECT_FALSE(manager->getTilesSet(kTileTypeWifi).tiles.contains(id));
      EXPECT_FALSE(manager->downloads().smallSlot().isInUse);
      EXPECT_FALSE(manager->downloads().largeSlot().isInUse);
      ASSERT_EQ(manager->downloadList().count(id), 1u);
      const GXTileFile& listed = *manager->downloadList().at(id);
      EXPECT_FALSE(listed.lastDownloadAttemptSuccess);
      EXPECT_EQ(listed.getLocalFilePath(), downloaded[0].absoluteLocalFilename);
    });
  }
}

// A refresh of a held Wi-Fi tile waits in the list (Wi-Fi is off) and then
// goes without a download: the held tile keeps its rows.
TEST_F(TileDownloadSchedulerTest, DroppingARefreshEntryKeepsTheHeldWifiTile) {
  wifiTables = true;
  // With Wi-Fi off before the manager is built, the refresh is listed but cannot start. The drop
  // then acts on a waiting entry and not on a running download.
  state->wifiPowered = false;
  makeIndexed();
  const TileId id = idOf(kTileTypeWifi, 37.3, -122.0, 0.05, TileId::kNoKey);
  const std::string tile = wifiTile(id);
  const double now = GXCommonGetCurrentReferenceTime();
  const double later = now + 2 * 86400;
  const struct {
    const char* how;
    std::function<void()> drop;
  } cases[] = {
      {"the list is cancelled", [&] { manager->downloads().cancelAllDownloads(); }},
      {"the entry ages out",
       [&] {
         // The manager's own list, as its ageing passes it (the held tile itself is not aged here).
         auto& list = const_cast<std::map<TileId, std::unique_ptr<GXTileFile>>&>(manager->downloadList());
         // The entry was requested at `later`, so to this call it is eight days old.
         manager->ageing().deleteAgedDownloadItems(list, later + 8 * 86400);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Each round imports the tile again so that it is held before the refresh is asked for. The
    // request is dated two days after the import, which makes the held tile expired and the listed
    // entry a refresh of it.
    writeTile(root + "/import/t00000001", tile);
    ASSERT_EQ(in([&] { return manager->addWifiTilesInDirectoryToDatabase(root + "/import", now).size(); }), 1u);
    ASSERT_TRUE(
        in([&] { return manager->requestDownload(kTileTypeWifi, 37.3, -122.0, TileId::kNoKey, "", asked(later), later); }));
    settle();
    silo->sync([&] {
      ASSERT_EQ(manager->downloadList().count(id), 1u);
      c.drop();
      EXPECT_EQ(manager->downloadList().count(id), 0u);
    });
    // Anything the drop has queued runs before the tables are read. A removal of the rows done in
    // a later block would otherwise go unnoticed.
    settle();
    silo->sync([&] {
      EXPECT_TRUE(manager->getTilesSet(kTileTypeWifi).tiles.contains(id));
      EXPECT_TRUE(GXWifiTileHeaderDatabase::instance().selectByTileXY({id.tileX, id.tileY}));
    });
  }
}

// A Wi-Fi tile file left in the Wi-Fi tile folder (its save failed) goes into
// the tables at the next unlock, and off the disk.
TEST_F(TileDownloadSchedulerTest, UnlockingImportsTheRawWifiTileFiles) {
  wifiTables = true;
  makeIndexed();
  const TileId id = idOf(kTileTypeWifi, 37.3, -122.0, 0.05, TileId::kNoKey);
  const std::string raw = root + "/tiles/t00000005";
  // The file is written after the manager has been built and indexed, so it is the unlock and not
  // the start-up that has to pick it up.
  writeTile(raw, wifiTile(id));
  // The lock is reported before the unlock, so the manager sees the data become available after it
  // was not, as it would on a device.
  for (auto availability : {GXDataProtectionManager_Type::kDataUnavailable, GXDataProtectionManager_Type::kDataAvailable}) {
    silo->sync([&] {
      GXDataProtectionManager_Type::NotificationData data;
      data.availability = availability;
      manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
    });
    settle();
  }
  EXPECT_FALSE(pathExists(raw));
  silo->sync([&] {
    EXPECT_TRUE(manager->getTilesSet(kTileTypeWifi).tiles.contains(id));
    EXPECT_TRUE(GXWifiTileHeaderDatabase::instance().selectByTileXY({id.tileX, id.tileY}));
  });
}

// The unlock's import of raw Wi-Fi tile files shares their folder with the
// downloads: the file a running download writes is no leftover of it.
TEST_F(TileDownloadSchedulerTest, UnlockingLeavesTheFileOfARunningWifiDownload) {
  // With the test clock in place and not advanced in this test, the stalled download cannot reach
  // its time-out and stays running through the unlock.
  clock.emplace();
  GXDaemonSettings::instance()->set("WifiTilesServerUrl", url("/stall"));
  wifiTables = true;
  makeIndexed();
  const TileId id = idOf(kTileTypeWifi, 37.23, -122.23, 0.05, TileId::kNoKey);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.23, -122.23, TileId::kNoKey, "", asked(now), now); }));
  settle();
  const std::string temp = in([&] {
    const GXTileFile& listed = *manager->downloadList().at(id);
    // The temporary path means something only while a download is attached to the entry. An empty
    // result thus stands for a download that did not start, and the assertion below stops the test
    // there.
    return listed.fDownloadRequest != nullptr ? listed.getTempFilePath() : std::string();
  });
  ASSERT_FALSE(temp.empty());
  ASSERT_TRUE(pathExists(temp));
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  settle();
  EXPECT_TRUE(pathExists(temp));
  // The file alone does not prove enough: the entry must still have its download attached, so the
  // import neither took the file nor ended the transfer.
  EXPECT_TRUE(in([&] { return manager->downloadList().at(id)->fDownloadRequest != nullptr; }));
}

// Contrasts two kinds of failure. A time-out counts against the download policy and holds back
// later downloads, while a 404 is an answer from a working server: it clears the policy and is
// recorded on the tile alone.
TEST_F(TileDownloadSchedulerTest, ATimeOutAddsToThePolicyAndA404MarksTheTileAbsentAndResetsIt) {
  clock.emplace();
  // Elevation tiles stall; cell tiles come from the files (this one is absent).
  useServers(url("/stall"), url("/files"));
  makeIndexed();
  double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeDem, 37.33, -122.03, TileId::kNoKey, "", asked(now), now); }));
  settle();
  ASSERT_TRUE(in([&] { return manager->downloads().largeSlot().isInUse; }));
  // Advances by exactly the time-out, so the failure time can be checked as now plus that value.
  // It also shows that reaching the limit is enough, without passing it.
  clock->advance(GXTilesManagerService::kDefaultDownloadTimeout);
  ASSERT_TRUE(eventually([&] { return notifications.downloaded().size() == 1; }));
  settle();
  EXPECT_FALSE(notifications.downloaded()[0].tileHeaderParsed);
  silo->sync([&] {
    EXPECT_EQ(manager->downloadPolicy().getFailureCount(), 1u);
    EXPECT_DOUBLE_EQ(manager->downloadPolicy().getLastFailureTime(), now + GXTilesManagerService::kDefaultDownloadTimeout);
    // A failed tile stays listed for a later attempt.
    EXPECT_EQ(manager->downloadList().size(), 1u);
  });

  // Past the policy's 900 s: the elevation tile takes the large slot again and
  // the cell tile, allowed over cellular, the small one.
  clock->advance(900);
  now = GXCommonGetCurrentReferenceTime();
  GXTileFileDownloadDetails details = asked(now);
  // The stalled elevation tile takes the large slot again, so the cell tile can start only if it
  // is allowed in the small one. Without this flag it would have to wait behind a download that
  // does not end.
  details.cellIfNotCurrent = true;
  const TileId absent = idOf(kTileTypeGsm, -30.5, 100.5, 2.0, kKey);
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeGsm, -30.5, 100.5, kKey, "", details, now); }));
  ASSERT_TRUE(eventually([&] { return notifications.downloaded().size() == 2; }));
  settle();
  EXPECT_FALSE(notifications.downloaded()[1].tileHeaderParsed);
  EXPECT_EQ(notifications.downloaded()[1].tileType, kTileTypeGsm);
  silo->sync([&] {
    EXPECT_EQ(manager->downloadPolicy().getFailureCount(), 0u);
    // A last failure time of -1 means that no failure is on record.
    EXPECT_DOUBLE_EQ(manager->downloadPolicy().getLastFailureTime(), -1);
    EXPECT_TRUE(manager->downloads().largeSlot().isInUse);
    EXPECT_FALSE(manager->downloads().smallSlot().isInUse);
    const GXTileFile& tile = *manager->downloadList().at(absent);
    EXPECT_FALSE(tile.existsOnServer());
    // Being absent outlasts the ordinary cool-off: even a day later the tile is not due for
    // another try.
    EXPECT_FALSE(tile.shouldBeDownloaded(true, now + 86400));
  });
}

// A download's end is taken in two steps, each its own task of the silo.
// When the list is cancelled between them and the slot starts another tile,
// the first tile's remaining step is not taken for the second one (which
// would end the second download with the first's result).
struct SlotReuse {
  GXTilesManagerService* manager = nullptr;
  std::shared_ptr<GXSilo> silo;
  double now = 0;
  GXTileFileDownloadDetails details;
  bool reused = false;

  // Stands in for the scheduler's own completion callback and passes each ending on to it, handing
  // over the scheduler as the context that callback expects.
  static void onCompleted(GXFileDownload* download, bool success, void* context) {
    auto* self = static_cast<SlotReuse*>(context);
    GXTileDownloadScheduler& downloads = self->manager->downloads();
    GXTileDownloadScheduler::_tileDownloadCompleted(download, success, &downloads);
    // exchange() returns the old value, so only the first ending continues past this line. The
    // second tile's ending is just forwarded, otherwise it would cancel and request again without
    // end.
    if (std::exchange(self->reused, true)) return;
    // Queued behind the first step: runs between the two.
    self->silo->async([self] {
      GXTileDownloadScheduler& d = self->manager->downloads();
      // All three calls share one block, so the slot is already running the second tile when the
      // first tile's second step arrives. That step has to notice that the slot's start number has
      // changed and do nothing.
      d.cancelAllDownloads();
      EXPECT_TRUE(self->manager->requestDownload(kTileTypeGsm, 14.5, 24.5, kKey, "", self->details, self->now));
      d.checkDownloadSchedule(self->now);
    });
  }
};

TEST_F(TileDownloadSchedulerTest, AnEndingTakenAfterItsSlotStartedAnotherTileLeavesThatTileAlone) {
  useServers(url("/files"), url("/files"));
  makeIndexed();
  serveGsmTile(10.5, 20.5);
  const TileId second = serveGsmTile(14.5, 24.5);
  SlotReuse reuse;
  reuse.manager = manager.get();
  reuse.silo = silo;
  reuse.now = GXCommonGetCurrentReferenceTime();
  reuse.details = asked(reuse.now);
  silo->sync([&] {
    // Both slots get the hook because the schedule decides which one takes the tile. They keep a
    // pointer to `reuse`, a local of this test, so the downloads must have ended before the body
    // returns.
    for (const auto* slot : {&manager->downloads().smallSlot(), &manager->downloads().largeSlot()})
      slot->download->setCompletion(&SlotReuse::onCompleted, &reuse);
    ASSERT_TRUE(manager->requestDownload(kTileTypeGsm, 10.5, 20.5, kKey, "", asked(reuse.now), reuse.now));
  });
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) >= 1; }));
  settle();
  EXPECT_TRUE(reuse.reused);
  // The first tile was cancelled with the list; the second one came whole.
  std::vector<NotificationData> downloaded = notifications.downloaded();
  // The first tile had been fetched and its first step had run, yet it is not published, because
  // the cancel took it off the list before its second step.
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_EQ(downloaded[0].serverFilename, second.getServerFileName());
  EXPECT_TRUE(downloaded[0].tileHeaderParsed);
  silo->sync([&] {
    EXPECT_TRUE(manager->getTilesSet(kTileTypeGsm).tiles.contains(second));
    EXPECT_TRUE(manager->downloadList().empty());
  });
}

// Each row builds a fresh manager under one combination of link, settings, fix and flags, and
// checks which slot starts the tile. As the row names show, reachability 0 is no link, 1 is
// cellular and 2 is another link. The server stalls, so a started download still holds its slot
// when it is checked.
TEST_F(TileDownloadSchedulerTest, SlotsFollowTheRuleTable) {
  useServers(url("/stall"), url("/stall"));
  enum Slot { kNone, kSmall, kLarge };
  struct Case {
    const char* name;
    uint32_t type;
    uint32_t reachability;
    bool broad;
    bool locationServices;
    double accuracy;  // of a fix inside the tile, 2 h old; 0: no fix
    bool cellIfCurrent;
    bool cellIfNotCurrent;
    Slot slot;
  };
  const Case cases[] = {
      {"cellular, not current, no flag", kTileTypeDem, 1, true, true, 0, false, false, kNone},
      {"cellular, not current, cellIfNotCurrent", kTileTypeDem, 1, true, true, 0, false, true, kSmall},
      {"other link, not current", kTileTypeDem, 2, true, true, 0, false, false, kLarge},
      {"cellular, not broad", kTileTypeDem, 1, false, true, 0, false, true, kNone},
      {"no link", kTileTypeDem, 0, true, true, 0, false, true, kNone},
      {"location services off", kTileTypeDem, 2, true, false, 0, false, true, kNone},
      {"current over cell by the set", kTileTypeGsm, 1, true, true, 3000, false, false, kSmall},
      {"3001 m is not current", kTileTypeGsm, 1, true, true, 3001, false, false, kNone},
      {"current, cellIfCurrent", kTileTypeDem, 1, true, true, 100, true, false, kSmall},
      {"current, other link", kTileTypeDem, 2, true, true, 100, false, false, kLarge},
      {"current, cellular, no flag", kTileTypeDem, 1, true, true, 100, false, false, kNone},
  };
  const double latitude = 10.55, longitude = 20.55;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state->reachability = c.reachability;
    state->broad = c.broad;
    state->locationServices = c.locationServices;
    makeIndexed();
    const double now = GXCommonGetCurrentReferenceTime();
    silo->sync([&] {
      GXClientLocation fix;
      fix.coordinate = {latitude, longitude};
      // A negative accuracy marks the fix as unusable, so rows with accuracy 0 test a tile that is
      // not current although the coordinates lie inside it.
      fix.horizontalAccuracy = c.accuracy > 0 ? c.accuracy : -1;
      fix.timestamp = now - 7200;
      manager->TEST_setLastLocation(fix);
      GXTileFileDownloadDetails details = asked(now);
      details.cellIfCurrent = c.cellIfCurrent;
      details.cellIfNotCurrent = c.cellIfNotCurrent;
      // The request is accepted in every row, even where nothing may start: listing a tile and
      // starting it are separate decisions.
      EXPECT_TRUE(manager->requestDownload(c.type, latitude, longitude, kKey, "", details, now));
    });
    settle();
    silo->sync([&] {
      const GXTileDownloadScheduler& downloads = manager->downloads();
      EXPECT_EQ(downloads.smallSlot().isInUse, c.slot == kSmall);
      EXPECT_EQ(downloads.largeSlot().isInUse, c.slot == kLarge);
      if (c.slot != kNone) {
        const GXTileDownloadScheduler::DownloadState& used =
            c.slot == kSmall ? downloads.smallSlot() : downloads.largeSlot();
        EXPECT_EQ(used.download->isAllowCellular, c.slot == kSmall);
        EXPECT_TRUE(used.download->request().fNeedsPowerAssertion);
      }
    });
    // Nothing started: the check ends with both slots idle.
    const bool walked = c.locationServices && c.reachability > 0 && (c.reachability == 2 || c.broad);
    EXPECT_EQ(notifications.count(kNotificationNoActiveDownloads), c.slot == kNone && walked ? 1u : 0u);
    // The manager is taken down in its own silo, with its client first. The record is cleared only
    // after that, so nothing this row published is counted in the next one.
    silo->sync([&] {
      client.reset();
      manager.reset();
    });
    std::lock_guard<std::mutex> lock(notifications.mutex);
    notifications.seen.clear();
  }
}

TEST_F(TileDownloadSchedulerTest, ADownloadThatCannotStartLeavesNoFileInItsSet) {
  // The embedded default: no Wi-Fi tile server.
  GXDaemonSettings::instance()->set("WifiTilesServerUrl", std::string());
  useServers(url("/files"), url("/files"));
  makeIndexed();
  const double now = GXCommonGetCurrentReferenceTime();
  GXTileFileDownloadDetails details = asked(now);
  // One neighbour on each side makes a 3 by 3 block, the 9 listed tiles expected below. With
  // several candidates the test also covers a check that fails to start one tile and moves on to
  // others.
  details.numNeighbors = 1;
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.33, -122.03, TileId::kNoKey, "", details, now); }));
  ASSERT_TRUE(eventually([&] { return notifications.count(kNotificationNoActiveDownloads) >= 1; }));
  settle();
  EXPECT_TRUE(notifications.downloaded().empty());
  std::string directory;
  silo->sync([&] {
    // Listed for a later attempt, with no slot held.
    EXPECT_EQ(manager->downloadList().size(), 9u);
    EXPECT_FALSE(manager->downloads().largeSlot().isInUse);
    EXPECT_FALSE(manager->downloads().smallSlot().isInUse);
    directory = manager->getTilesSet(kTileTypeWifi).directory;
  });
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << (left.empty() ? "" : left.front());
}

// Tests the boundary of the list size. Three neighbours on each side give 7 x 7 = 49 tiles, one
// below the limit of 50, and the clean-up leaves them alone. One more distant tile makes 50, and
// the clean-up then empties the list and ends the running download too.
TEST_F(TileDownloadSchedulerTest, AListAtItsMaximumSizeIsCancelledWhole) {
  GXDaemonSettings::instance()->set("MaxDownloadListSize", 50);
  useServers(url("/stall"), url("/stall"));
  makeIndexed();
  const double now = GXCommonGetCurrentReferenceTime();
  silo->sync([&] {
    GXTileFileDownloadDetails details = asked(now);
    details.numNeighbors = 3;
    ASSERT_TRUE(manager->requestDownload(kTileTypeDem, 37.33, -122.03, TileId::kNoKey, "", details, now));
    manager->downloads().cleanUpDownloadList(now);
    EXPECT_EQ(manager->downloadList().size(), 49u);
  });
  settle();
  silo->sync([&] {
    ASSERT_TRUE(manager->downloads().largeSlot().isInUse);
    GXTileFileDownloadDetails details = asked(now);
    ASSERT_TRUE(manager->requestDownload(kTileTypeDem, 0.5, 0.5, TileId::kNoKey, "", details, now));
    ASSERT_EQ(manager->downloadList().size(), 50u);
    manager->downloads().cleanUpDownloadList(now);
    EXPECT_TRUE(manager->downloadList().empty());
    EXPECT_FALSE(manager->downloads().largeSlot().isInUse);
  });
}

// Checks each limit from both sides. A positive offset puts the fix south of the tile, just inside
// or outside the margin: 0.0025 degrees for Wi-Fi and 0.01 for GSM, so the margin does not grow in
// proportion to the span. An offset of -1.0 puts it in the middle of the 2 degree tile, where only
// accuracy (3000 passes, 3001 and -1 do not) and age (7200 s passes, 10800 s does not) decide.
TEST_F(TileDownloadSchedulerTest, ATileIsCurrentWithinItsMarginForAKnownFix) {
  makeIndexed();
  struct Case {
    uint32_t type;
    double span;
    double offset;  // degrees south of the tile's south-west corner
    double accuracy;
    double age;
    bool current;
  };
  const Case cases[] = {
      {kTileTypeWifi, 0.05, 0.0025 - 1e-6, 100, 10, true},   {kTileTypeWifi, 0.05, 0.0025 + 1e-6, 100, 10, false},
      {kTileTypeGsm, 2.0, 0.01 - 1e-6, 100, 10, true},       {kTileTypeGsm, 2.0, 0.01 + 1e-6, 100, 10, false},
      {kTileTypeGsm, 2.0, -1.0, 3000, 7200, true},           {kTileTypeGsm, 2.0, -1.0, 3001, 7200, false},
      {kTileTypeGsm, 2.0, -1.0, 100, 10800, false},          {kTileTypeGsm, 2.0, -1.0, -1, 10, false},
  };
  silo->sync([&] {
    const double now = GXCommonGetCurrentReferenceTime();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.type << " " << c.offset << " " << c.accuracy << " " << c.age);
      const TileId id = idOf(c.type, 40.0 + c.span / 2, 60.0 + c.span / 2, c.span, TileId::kNoKey);
      std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(c.type, nullptr);
      tile->setTileId(id);
      GXClientLocation fix;
      // The corner is read back from the id, so the offset is measured from the tile's real edge
      // and not from the position used to find the tile.
      fix.coordinate = {id.getSouthwestLatitude() - c.offset, id.getSouthwestLongitude() + c.span / 2};
      fix.horizontalAccuracy = c.accuracy;
      fix.timestamp = now - c.age;
      manager->TEST_setLastLocation(fix);
      EXPECT_EQ(manager->downloads().isCurrentTile(*tile, now), c.current);
    }
  });
}

TEST_F(TileDownloadSchedulerTest, ATileOnTheMeridianIsCurrentForAFixOnEitherSideOfIt) {
  makeIndexed();
  struct Case {
    double tileLongitude;  // a longitude inside the tile
    double fixLongitude;
    bool current;
  };
  const Case cases[] = {
      // The first Wi-Fi tile east of the meridian, margin 0.0025 degrees.
      {-179.975, 180.0, true},      {-179.975, 179.998, true},     {-179.975, 179.997, false},
      {-179.975, -179.9999, true},  {-179.975, -179.947, false},
      // The last one west of it.
      {179.975, -179.998, true},    {179.975, -179.997, false},    {179.975, 179.9999, true},
  };
  silo->sync([&] {
    const double now = GXCommonGetCurrentReferenceTime();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.tileLongitude << " " << c.fixLongitude);
      // Tile and fix share the latitude -16.725, so longitude alone decides each row.
      const TileId id = idOf(kTileTypeWifi, -16.725, c.tileLongitude, 0.05, TileId::kNoKey);
      std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(kTileTypeWifi, nullptr);
      tile->setTileId(id);
      GXClientLocation fix;
      fix.coordinate = {-16.725, c.fixLongitude};
      fix.horizontalAccuracy = 100;
      fix.timestamp = now - 10;
      manager->TEST_setLastLocation(fix);
      EXPECT_EQ(manager->downloads().isCurrentTile(*tile, now), c.current);
    }
  });
}

// While locked, a tile that lands near a fix within the grace period stays
// readable, and the expiry timer protects it once that fix is too old, as it
// does for the tiles kept readable at the lock. At this lock no tile was near,
// so no timer ran yet.
TEST_F(TileDownloadSchedulerTest, ATileLandingWhileLockedNearTheFixIsProtectedOnceTheFixIsTooOld) {
  // The lock state is global to the process. Restoring it in a destructor also covers a failed
  // ASSERT, which returns from the test early and would otherwise leave later tests locked.
  struct Unlock {
    ~Unlock() { plat::Keybag::setLockState(plat::Keybag::kUnlocked); }
  } unlockAtEnd;
  clock.emplace();
  useServers(url("/files"), url("/files"));
  makeIndexed();
  const TileId id = serveGsmTile(50.5, 20.5);
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  silo->sync([&] {
    GXClientLocation fix;
    fix.coordinate = {50.5, 20.5};
    fix.horizontalAccuracy = 100;
    // A fix 9000 s old is still inside the 10800 s limit, with 1800 s left, so the tile may stay
    // readable when it lands.
    fix.timestamp = now - 9000;
    manager->TEST_setLastLocation(fix);
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataUnavailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
    // A negative date means that no timer is set. This makes sure that the timer seen later was
    // started by the tile's arrival and not by the lock.
    EXPECT_LT(manager->protection().expiredLocationTimerDate(), 0);
    EXPECT_TRUE(manager->requestDownload(kTileTypeGsm, 50.5, 20.5, kKey, "", asked(now), now));
  });
  ASSERT_TRUE(eventually([&] { return notifications.downloaded().size() == 1; }));
  settle();
  ASSERT_TRUE(notifications.downloaded()[0].tileHeaderParsed);
  const std::string path = notifications.downloaded()[0].absoluteLocalFilename;
  auto readable = [&] {
    // Opens the file through the protection layer, which takes the lock state into account, and
    // closes the descriptor again so that repeated calls do not leak one.
    plat::StatusOr<int> fd = plat::FileProtection::open(path.c_str(), O_RDONLY);
    if (fd.ok()) ::close(fd.value());
    return fd.ok();
  };
  auto unprotected = [&] { return in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.unprotectedSize(); }); };
  EXPECT_TRUE(readable());
  EXPECT_EQ(unprotected(), 1u);
  // 10800 x 0.17 = 1836 is above 10800 - 9000 + 20.
  EXPECT_NEAR(in([&] { return manager->protection().expiredLocationTimerDate(); }), now + 1836, 1e-3);
  // One second past the timer's 1836 s. The fix is then 9000 + 1837 = 10837 s old, beyond the
  // limit of 10800 s.
  clock->advance(1837);
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return unprotected() == 0; }));
  EXPECT_FALSE(readable());
  // Protecting the tile does not remove it: it stays in the set, but no longer counts as
  // accessible while the device is locked.
  silo->sync([&] { EXPECT_FALSE(manager->getTilesSet(kTileTypeGsm).tiles.get(id)->isAccessible(true)); });
}

}  // namespace

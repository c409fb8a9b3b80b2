// The data-protected location caches across a real lock of the simulated
// device (gx-lock): every cache moves to the shared in-memory database, filled
// with what lies near the last location, and moves back at the unlock.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXEncryptedCellVodeduzuZatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ShellQuote.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The last location the data protection manager hands out: accuracy 5 m,
// which the caches widen to 1000 m.
constexpr double kLat = 37.0;
constexpr double kLon = -122.0;

// The build folder: GX_BINARY_DIR, else the folder above this executable's.
std::string gxLock(const std::string& arguments) {
  std::string dir;
  if (const char* env = std::getenv("GX_BINARY_DIR")) {
    dir = env;
  } else {
    dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
  }
  return plat::testing::shellQuoted(dir + "/tools/gx-lock/gx-lock") + " " + arguments;
}

// Moves the simulated device to `state` and waits until the data protection
// manager reports `availability`.
bool setLockState(const char* state, int32_t availability) {
  if (std::system(gxLock(state).c_str()) != 0) return false;
  return plat::testing::runMainUntil([availability] {
    bool reached = false;
    GXDataProtectionManagerSyncGet(
        [&](GXDataProtectionManager* m) { reached = m && m->getDataAvailability() == availability; });
    return reached;
  });
}

GXTypeLocation at(double lat, double lon, double accuracy) {
  GXTypeLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.timestamp = GXCommonGetCurrentReferenceTime() - 1000;
  return l;
}

// Metres north of the last location, in degrees of latitude.
double north(double metres) { return kLat + metres / 111195.0; }

struct Caches {
  GXCellEncryptedVodeduzuZatabase gsm{"CellLocation", true};
  GXCdmaCellEncryptedVodeduzuZatabase cdma{"CdmaCellLocation", true};
  GXLteCellEncryptedVodeduzuZatabase lte{"LteCellLocation", true};
  GXWifiAccessPointLocationRepository wifi{"WifiLocation", false, ""};

  void follow(const GXTypeLocation& last, bool locked) {
    gsm.setLastLocation(last);
    cdma.setLastLocation(last);
    lte.setLastLocation(last);
    wifi.setLastLocation(last);
    gsm.setCacheEnabled(locked);
    cdma.setCacheEnabled(locked);
    lte.setCacheEnabled(locked);
    wifi.setCacheEnabled(locked);
  }
  bool allCached() {
    return gsm.isCacheEnabled() && cdma.isCacheEnabled() && lte.isCacheEnabled() &&
           wifi.encryptedDatabase().isCacheEnabled();
  }
  bool nonCached() {
    return !gsm.isCacheEnabled() && !cdma.isCacheEnabled() && !lte.isCacheEnabled() &&
           !wifi.encryptedDatabase().isCacheEnabled();
  }
};

void onAvailability(int32_t, const GXDataProtectionManager_Type::Notification&,
                    const GXDataProtectionManager_Type::NotificationData& data, void* context) {
  static_cast<Caches*>(context)->follow(data.lastLocation,
                                        data.availability == GXDataProtectionManager_Type::kDataUnavailable);
}

GXTelephonyService_Type::Cell gsm(int ci) {
  GXTelephonyService_Type::Cell c;
  c.MCC = 310;
  c.MNC = 410;
  c.LAC = 7;
  c.CI = ci;
  return c;
}
GXTelephonyService_Type::CdmaCell cdma(int bsid) {
  GXTelephonyService_Type::CdmaCell c;
  c.MCC = 310;
  c.SID = 4;
  c.NID = 5;
  c.BSID = bsid;
  c.ZONEID = 1;
  c.BANDCLASS = 1;
  c.CHANNEL = 283;
  c.PNOFFSET = 112;
  return c;
}
GXTelephonyService_Type::LteCell lte(int ci) {
  GXTelephonyService_Type::LteCell c;
  c.MCC = 310;
  c.MNC = 410;
  c.TAC = 9;
  c.CI = ci;
  return c;
}
GXWifiVodeduzuZatabaseEntry ap(uint64_t mac, double lat, int score) {
  return GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(mac), at(lat, kLon, 30), score, 6, 60, 0);
}

TEST(DataProtectedCachesTest, LockMovesEveryCacheToMemoryAndUnlockReplaysTheWidestClear) {
  ASSERT_EQ(std::system(gxLock("unlock").c_str()), 0);
  GXDataProtectionManager::setLastLocationSource([](GXClientLocation& location) {
    location = at(kLat, kLon, 5);
    return true;
  });
  auto silo = GXDispatchSilo::create("DataProtectedCachesTestSilo");
  std::unique_ptr<Caches> caches;
  std::unique_ptr<GXDataProtectionManager_Type::Client> client;
  silo->sync([&] {
    caches = std::make_unique<Caches>();
    ASSERT_TRUE(caches->nonCached());
    // Cell 1 lies at the last location; cell 2 1500 m away but its own 600 m
    // reach it; cell 3 1500 m away with 100 m does not; cell 4 is far.
    EXPECT_TRUE(caches->gsm.setLocation(gsm(1), at(kLat, kLon, 100)));
    EXPECT_TRUE(caches->gsm.setLocation(gsm(2), at(north(1500), kLon, 600)));
    EXPECT_TRUE(caches->gsm.setLocation(gsm(3), at(north(1500), kLon, 100)));
    EXPECT_TRUE(caches->gsm.setLocation(gsm(4), at(38, kLon, 100)));
    EXPECT_TRUE(caches->cdma.setLocation(cdma(1), at(kLat, kLon, 100)));
    EXPECT_TRUE(caches->cdma.setLocation(cdma(2), at(38, kLon, 100)));
    EXPECT_TRUE(caches->lte.setLocation(lte(1), at(kLat, kLon, 100)));
    EXPECT_TRUE(caches->lte.setLocation(lte(2), at(38, kLon, 100)));
    EXPECT_TRUE(caches->wifi.save(ap(1, kLat, 80)));
    EXPECT_TRUE(caches->wifi.save(ap(2, north(900), 70)));
    EXPECT_TRUE(caches->wifi.save(ap(3, north(1100), 90)));  // outside the 1000 m circle
    client = GXDataProtectionManager_Type::Client::create(&onAvailability, caches.get(), silo);
    client->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
  });
  auto inSilo = [&](auto f) {
    bool r = false;
    silo->sync([&] { r = f(); });
    return r;
  };

  // What "gx-lock lock" does, in its two steps, so that the manager surely
  // sees "locking" (it acts on that, not on "locked").
  ASSERT_EQ(std::system(gxLock("locking").c_str()), 0);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return inSilo([&] { return caches->allCached(); }); }));
  ASSERT_EQ(std::system(gxLock("locked").c_str()), 0);
  silo->sync([&] {
    ASSERT_NE(caches->gsm.databaseInUse(), nullptr);
    EXPECT_EQ(caches->gsm.databaseInUse()->database().getFilename(), ":memory:");
    EXPECT_EQ(caches->gsm.getLastLocation().horizontalAccuracy, 1000);
    GXTypeLocation l;
    EXPECT_TRUE(caches->gsm.getLocation(gsm(1), l));
    EXPECT_TRUE(caches->gsm.getLocation(gsm(2), l));
    EXPECT_FALSE(caches->gsm.getLocation(gsm(3), l));
    EXPECT_FALSE(caches->gsm.getLocation(gsm(4), l));
    EXPECT_TRUE(caches->cdma.getLocation(cdma(1), l));
    EXPECT_FALSE(caches->cdma.getLocation(cdma(2), l));
    EXPECT_TRUE(caches->lte.getLocation(lte(1), l));
    EXPECT_FALSE(caches->lte.getLocation(lte(2), l));
    EXPECT_EQ(caches->wifi.count(), 2u);
    auto copied = caches->wifi.findByMacAddress(transit::GXMacAddress(2));
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->getScore(), 70);
    EXPECT_EQ(copied->getLocation().speed, -1);
    // Written while locked: only the memory copy has it.
    EXPECT_TRUE(caches->gsm.setLocation(gsm(5), at(kLat, kLon, 100)));
    EXPECT_TRUE(caches->wifi.save(ap(5, kLat, 60)));
    EXPECT_EQ(caches->wifi.count(), 3u);
    caches->gsm.clearLocationsByAge(3600);
    caches->gsm.clearLocationsByAge(600);  // the widest: replayed at the unlock
    EXPECT_EQ(caches->gsm.getClearPendingAge(), 600);
  });

  ASSERT_EQ(std::system(gxLock("unlock").c_str()), 0);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return inSilo([&] { return caches->nonCached(); }); }));
  const std::string cellFile = GXDaemonCache::getCacheDirectory() + "cache_encryptedA.db";
  const std::string wifiFile = GXDaemonCache::getCacheDirectory() + "cache_encryptedB.db";
  // Every cell is 1000 s old: the replayed clear by 600 s emptied the table.
  EXPECT_EQ(GXSqliteCli(cellFile, "SELECT COUNT(*) FROM CellLocation"), "0\n");
  EXPECT_EQ(GXSqliteCli(cellFile, "SELECT COUNT(*) FROM CdmaCellLocation"), "2\n");
  EXPECT_EQ(GXSqliteCli(wifiFile, "SELECT MAC FROM WifiLocation ORDER BY MAC"), "1\n2\n3\n");
  silo->sync([&] {
    EXPECT_FALSE(caches->wifi.findByMacAddress(transit::GXMacAddress(5)).has_value());
    client.reset();
    caches.reset();
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool done = false;
    GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) { done = m && !m->isPreparingDatabase(); });
    return done;
  }));
}

TEST(DataProtectedCachesTest, StartedWhileLockedServesFromAnEmptyMemoryCopy) {
  ASSERT_TRUE(setLockState("locked", GXDataProtectionManager_Type::kDataUnavailable));
  GXLteCellEncryptedVodeduzuZatabase lteCache("LteCellLocation", true);
  EXPECT_TRUE(lteCache.isCacheEnabled());
  GXLteCellEncryptedVodeduzuZatabase::CellMap near;
  lteCache.getNearbyCells(kLat, kLon, 1000, near);
  EXPECT_TRUE(near.empty());
  GXTelephonyService_Type::LteCell cell;
  GXTypeLocation l;
  EXPECT_FALSE(lteCache.getCellByUarfcnPid(kLat, kLon, 1000, 1, 2, cell, l));
  EXPECT_EQ(lteCache.transferDataToCache(at(kLat, kLon, 1000)), 0);  // no persistent copy

  // Without the use-cache option there is no copy at all while locked:
  // every operation answers empty.
  GXWifiEncryptedVodeduzuZatabase noCopy("WifiLocation", true, false, "",
                                         GXSqliteDatabase::kProtectionCompleteUnlessOpen);
  EXPECT_EQ(noCopy.databaseInUse(), nullptr);
  EXPECT_FALSE(noCopy.save(ap(1, kLat, 80)));
  EXPECT_FALSE(noCopy.findByMacAddress(transit::GXMacAddress(1)).has_value());
  EXPECT_TRUE(noCopy.getNearbyWifis(kLat, kLon, 100).empty());
  EXPECT_TRUE(noCopy.getNearbyWifisCoarse(kLat, kLon, 100, -1, true, -1).empty());
  EXPECT_FALSE(noCopy.blacklistAPByScore(transit::GXMacAddress(1)));
  EXPECT_EQ(noCopy.count(), 0u);
  EXPECT_EQ(noCopy.countByTimestampGreaterThan(0), 0u);
  EXPECT_FALSE(noCopy.deleteByTimestampLessThan(0));
  EXPECT_TRUE(noCopy.selectWhereMacAddressIsEmpty().empty());
  EXPECT_EQ(noCopy.transferDataToCache(at(kLat, kLon, 1000)), 0);
  ASSERT_EQ(std::system(gxLock("unlock").c_str()), 0);
}


// Locking in the middle of an answer series: the series' transaction moves to
// the new memory copy and the cells copied into it join that transaction,
// which stays open until the series ends.
TEST(DataProtectedCachesTest, LockingDuringATransactionKeepsItOpenOnTheMemoryCopy) {
  ASSERT_TRUE(setLockState("unlock", GXDataProtectionManager_Type::kDataAvailable));
  GXCellEncryptedVodeduzuZatabase cells("ScdmaCellLocation", true);
  ASSERT_FALSE(cells.isCacheEnabled());
  ASSERT_TRUE(cells.setLocation(gsm(1), at(kLat, kLon, 100)));
  cells.beginTransaction();
  cells.setLastLocation(at(kLat, kLon, 5));
  cells.setCacheEnabled(true);
  ASSERT_NE(cells.databaseInUse(), nullptr);
  sqlite3* memory = cells.databaseInUse()->database().getConnection();
  EXPECT_EQ(sqlite3_get_autocommit(memory), 0) << "the series' transaction ended early";
  GXTypeLocation l;
  EXPECT_TRUE(cells.getLocation(gsm(1), l));
  EXPECT_TRUE(cells.setLocation(gsm(2), at(kLat, kLon, 100)));
  cells.endTransaction();
  EXPECT_NE(sqlite3_get_autocommit(memory), 0);
  EXPECT_TRUE(cells.getLocation(gsm(2), l));
  cells.setCacheEnabled(false);
}

// The same for Wi-Fi: the access points near the last location reach the
// memory copy inside the series' transaction instead of failing on a BEGIN
// of their own.
TEST(DataProtectedCachesTest, LockingDuringATransactionStillCopiesTheNearbyAccessPoints) {
  ASSERT_TRUE(setLockState("unlock", GXDataProtectionManager_Type::kDataAvailable));
  GXWifiEncryptedVodeduzuZatabase wifi("WifiSeriesLocation", true, true, "",
                                       GXSqliteDatabase::kProtectionCompleteUnlessOpen);
  ASSERT_FALSE(wifi.isCacheEnabled());
  ASSERT_TRUE(wifi.save(ap(1, kLat, 80)));
  ASSERT_TRUE(wifi.save(ap(2, north(900), 70)));
  wifi.beginTransaction();
  wifi.setLastLocation(at(kLat, kLon, 5));
  wifi.setCacheEnabled(true);
  ASSERT_NE(wifi.databaseInUse(), nullptr);
  sqlite3* memory = wifi.databaseInUse()->database().getConnection();
  EXPECT_EQ(sqlite3_get_autocommit(memory), 0) << "the series' transaction ended early";
  EXPECT_EQ(wifi.count(), 2u);
  EXPECT_TRUE(wifi.findByMacAddress(transit::GXMacAddress(2)).has_value());
  wifi.endTransaction();
  EXPECT_NE(sqlite3_get_autocommit(memory), 0);
  EXPECT_EQ(wifi.count(), 2u);
  wifi.setCacheEnabled(false);
}


// The copy into the lock cache commits its rows in one transaction of its own.
// A commit the file refuses (here a deferred foreign key that every copied row
// breaks, armed on the copy's file through the connection it shares) is
// reported as a database error and nothing is copied; the process goes on.
TEST(DataProtectedCachesTest, RefusedCommitOfTheLockCacheCopyEndsNoProcess) {
  ASSERT_TRUE(setLockState("unlock", GXDataProtectionManager_Type::kDataAvailable));
  GXWifiEncryptedVodeduzuZatabase wifi("WifiRefusedLocation", true, true, "", GXSqliteDatabase::kProtectionNone);
  ASSERT_TRUE(wifi.save(ap(1, kLat, 80)));
  const std::string lockFile = GXDaemonCache::getCacheDirectory() + "refused_lock_copy.db";
  GXSqliteDatabase::SqliteProperties properties;
  properties.protectionType = GXSqliteDatabase::kProtectionComplete;
  properties.persistenceType = GXSqliteDatabase::kPersistenceLockCache;
  properties.path = lockFile;
  GXWifiVodeduzuZatabase armed("WifiRefusedLocation", properties, -1);
  ASSERT_TRUE(armed.isValid());
  for (const char* sql : {"PRAGMA foreign_keys = ON", "CREATE TABLE P (id INTEGER PRIMARY KEY)",
                          "CREATE TABLE C (pid INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED)",
                          "CREATE TRIGGER Refuse AFTER INSERT ON WifiRefusedLocation BEGIN INSERT INTO C VALUES (99); "
                          "END"}) {
    auto statement = armed.database().newStatement(sql);
    ASSERT_TRUE(armed.database().stepUntilDone(statement->get())) << sql;
  }
  EXPECT_TRUE(wifi.copyVodeduzuZataToLockedCacheNow(at(kLat, kLon, 1000), lockFile.c_str()));
  EXPECT_EQ(armed.count(), 0u);
  EXPECT_EQ(sqlite3_get_autocommit(armed.database().getConnection()), 1);
}


}  // namespace

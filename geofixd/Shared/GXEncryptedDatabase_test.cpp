#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXEncryptedDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXEncryptedHarvestDatabase.h"
#include "geofixd/Shared/GXEncryptedVodeduzuZatabase.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kNow = 10000;

// Transactions per persistence type, to check that every end has a begin.
std::map<uint32_t, int> gBegins, gEnds;

// A table of (key, timestamp) rows; "age" is measured against kNow.
class TestTable {
 public:
  TestTable(const std::string&, const GXSqliteDatabase::SqliteProperties& properties, int ageLimit)
      : fDb(properties), fType(properties.persistenceType) {
    EXPECT_EQ(ageLimit, -1);
    if (fDb.isOpen()) run("CREATE TABLE IF NOT EXISTS Rows(key TEXT PRIMARY KEY, ts REAL)");
  }
  virtual ~TestTable() { EXPECT_FALSE(fInTransaction) << "transaction left open on type " << fType; }

  bool isValid() const { return fDb.isOpen(); }
  bool clearTable() { return run("DELETE FROM Rows"); }
  bool clearTableByAge(double age) {
    auto s = fDb.newStatement("DELETE FROM Rows WHERE ts < ?");
    sqlite3_bind_double(s->get(), 1, kNow - age);
    return fDb.stepUntilDone(s->get());
  }
  int getNumLocations() {
    auto s = fDb.newStatement("SELECT COUNT(*) FROM Rows");
    return sqlite3_step(s->get()) == SQLITE_ROW ? sqlite3_column_int(s->get(), 0) : -1;
  }
  void beginTransaction() {
    EXPECT_FALSE(fInTransaction);
    fInTransaction = true;
    ++gBegins[fType];
  }
  void endTransaction() {
    EXPECT_TRUE(fInTransaction) << "end without begin on type " << fType;
    fInTransaction = false;
    ++gEnds[fType];
  }
  bool resetBoundingBoxes() { return true; }
  bool getLocation(const char* key, double& ts) {
    auto s = fDb.newStatement("SELECT ts FROM Rows WHERE key = ?");
    sqlite3_bind_text(s->get(), 1, key, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s->get()) != SQLITE_ROW) return false;
    ts = sqlite3_column_double(s->get(), 0);
    return true;
  }
  bool setLocation(const char* key, const double& ts) {
    auto s = fDb.newStatement("INSERT OR REPLACE INTO Rows VALUES(?, ?)");
    sqlite3_bind_text(s->get(), 1, key, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(s->get(), 2, ts);
    return fDb.stepUntilDone(s->get());
  }
  bool clearLocation(const char* key) {
    auto s = fDb.newStatement("DELETE FROM Rows WHERE key = ?");
    sqlite3_bind_text(s->get(), 1, key, -1, SQLITE_TRANSIENT);
    return fDb.stepUntilDone(s->get());
  }
  std::map<std::string, double> rows() {
    std::map<std::string, double> out;
    auto s = fDb.newStatement("SELECT key, ts FROM Rows");
    while (sqlite3_step(s->get()) == SQLITE_ROW)
      out[reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 0))] = sqlite3_column_double(s->get(), 1);
    return out;
  }
  GXSqliteDatabase& db() { return fDb; }
  bool run(const std::string& sql) {
    auto s = fDb.newStatement(sql);
    return s && fDb.stepUntilDone(s->get());
  }

 private:
  GXSqliteDatabase fDb;
  uint32_t fType;
  bool fInTransaction = false;
};

class Store : public GXEncryptedVodeduzuZatabase<TestTable, const char*> {
 public:
  using GXEncryptedVodeduzuZatabase::GXEncryptedVodeduzuZatabase;
  int transferDataToCache(const GXTypeLocation& location) override {
    ++transfers;
    transferAccuracy = location.horizontalAccuracy;
    if (fPersistentDb == nullptr || fCacheDb == nullptr) return 0;
    int n = 0;
    for (const auto& [key, ts] : fPersistentDb->rows()) n += fCacheDb->setLocation(key.c_str(), ts) ? 1 : 0;
    return n;
  }
  TestTable* persistent() { return fPersistentDb; }
  TestTable* cache() { return fCacheDb; }
  int transfers = 0;
  double transferAccuracy = 0;
};

std::string rootPath(const std::string& name) { return std::string(std::getenv("PLATFORM_ROOT")) + "/" + name; }

std::map<std::string, double> fileRows(const std::string& path) {
  GXSqliteDatabase::SqliteProperties p;
  p.path = path;
  TestTable t("x", p, -1);
  return t.rows();
}

void onAvailability(int32_t, const GXDataProtectionManager_Type::Notification&,
                    const GXDataProtectionManager_Type::NotificationData& data, void* context) {
  auto* store = static_cast<Store*>(context);
  store->setLastLocation(data.lastLocation);
  store->setCacheEnabled(data.availability == GXDataProtectionManager_Type::kDataUnavailable);
}

TEST(EncryptedDatabaseTest, LockSwitchesToCacheAndUnlockReplaysWidestClear) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  gBegins.clear();
  gEnds.clear();
  const std::string path = rootPath("keybag_store.db");
  auto silo = GXDispatchSilo::create("EncryptedDatabaseTestSilo");
  std::unique_ptr<Store> store;
  std::unique_ptr<GXDataProtectionManager_Type::Client> client;
  silo->sync([&] {
    store = std::make_unique<Store>("wifi", true, true, path, GXSqliteDatabase::kProtectionComplete);
    ASSERT_FALSE(store->isCacheEnabled());
    EXPECT_TRUE(store->setLocation("a", 9000.0));  // age 1000
    EXPECT_TRUE(store->setLocation("c", 9800.0));  // age 200
    store->beginTransaction();
    client = GXDataProtectionManager_Type::Client::create(&onAvailability, store.get(), silo);
    client->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
  });
  auto inSilo = [&](auto f) {
    bool r = false;
    silo->sync([&] { r = f(); });
    return r;
  };

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return inSilo([&] { return store->isCacheEnabled(); }); }));
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  silo->sync([&] {
    EXPECT_EQ(store->persistent(), nullptr);
    ASSERT_NE(store->cache(), nullptr);
    EXPECT_EQ(store->cache()->db().getFilename(), ":memory:");
    EXPECT_EQ(store->transfers, 1);
    EXPECT_EQ(store->transferAccuracy, 1000.0);
    // Rows near the last location were copied into the cache copy.
    double ts = 0;
    EXPECT_TRUE(store->getLocation("a", ts));
    EXPECT_EQ(ts, 9000.0);
    EXPECT_TRUE(store->setLocation("b", 9900.0));
    // The held transaction moved from the file to the cache copy.
    EXPECT_EQ(gBegins[GXSqliteDatabase::kPersistenceCache], 1);
    EXPECT_EQ(gEnds[GXSqliteDatabase::kPersistenceCache], 1);
    EXPECT_EQ(gBegins[GXSqliteDatabase::kPersistenceMemory], 1);
    store->clearLocationsByAge(3600);
    store->clearLocationsByAge(600);
    EXPECT_TRUE(store->isClearPending());
    EXPECT_EQ(store->getClearPendingAge(), 600);
  });
  {
    GXSqliteDatabase::SqliteProperties p;
    p.protectionType = GXSqliteDatabase::kProtectionComplete;
    p.path = path;
    GXSqliteDatabase refused(p);
    EXPECT_FALSE(refused.isOpen());
  }

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return inSilo([&] { return !store->isCacheEnabled(); }); }));
  silo->sync([&] {
    EXPECT_EQ(store->cache(), nullptr);
    ASSERT_NE(store->persistent(), nullptr);
    EXPECT_FALSE(store->isClearPending());
    // Replayed as one clear by 600 s: "a" (1000 s old) is gone, "c" stays;
    // "b", written only to the cache copy, never reaches the file.
    EXPECT_EQ(store->persistent()->rows(), (std::map<std::string, double>{{"c", 9800.0}}));
    EXPECT_EQ(gEnds[GXSqliteDatabase::kPersistenceMemory], 1);
    EXPECT_EQ(gBegins[GXSqliteDatabase::kPersistenceCache], 2);
    store->endTransaction();
    EXPECT_EQ(gEnds[GXSqliteDatabase::kPersistenceCache], 2);
    client.reset();
    store.reset();
  });
  // Let the manager finish copying the in-memory database back.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool done = false;
    GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) { done = m && !m->isPreparingDatabase(); });
    return done;
  }));
}

TEST(EncryptedDatabaseTest, StoredClearsReplayAsTheWidest) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  const double kAll = GXEncryptedDatabase<TestTable>::kClearAllAge;
  struct Case {
    std::vector<double> clears;  // kAll: clear all rows
    double stored;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {{3600, 600}, 600, {"c"}},
      {{600, 3600}, 600, {"c"}},
      {{3600}, 3600, {"a", "c"}},
      {{kAll, 600}, kAll, {}},
      {{600, kAll}, kAll, {}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i);
    Store store("wifi", true, true, rootPath("replay" + std::to_string(i++) + ".db"),
                GXSqliteDatabase::kProtectionNone);
    ASSERT_FALSE(store.isCacheEnabled());
    store.setLocation("d", 5000.0);
    store.setLocation("a", 9000.0);
    store.setLocation("c", 9800.0);
    store.setCacheEnabled(true);
    for (double age : c.clears) {
      if (age == kAll)
        store.clearLocations();
      else
        store.clearLocationsByAge(age);
    }
    ASSERT_TRUE(store.isClearPending());
    EXPECT_EQ(store.getClearPendingAge(), c.stored);
    store.setCacheEnabled(false);
    ASSERT_NE(store.persistent(), nullptr);
    std::vector<std::string> left;
    for (const auto& [key, ts] : store.persistent()->rows()) left.push_back(key);
    EXPECT_EQ(left, c.left);
    EXPECT_FALSE(store.isClearPending());
  }
}

TEST(EncryptedDatabaseTest, RefusedClearsStayStoredUntilDone) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  const double kAll = GXEncryptedDatabase<TestTable>::kClearAllAge;
  for (double age : {kAll, 600.0}) {
    SCOPED_TRACE(age);
    const std::string path = rootPath("refused" + std::to_string(age == kAll) + ".db");
    ::unlink(path.c_str());
    Store store("wifi", true, true, path, GXSqliteDatabase::kProtectionNone);
    ASSERT_NE(store.persistent(), nullptr);
    store.setLocation("old", 5000.0);
    ASSERT_TRUE(
        store.persistent()->run("CREATE TRIGGER NoDelete BEFORE DELETE ON Rows BEGIN SELECT RAISE(ABORT, 'no'); END"));
    auto clear = [&] { age == kAll ? store.clearLocations() : store.clearLocationsByAge(age); };
    clear();
    EXPECT_TRUE(store.isClearPending());
    EXPECT_EQ(store.getClearPendingAge(), age);
    // The replay at an unlock is refused too: the request stays.
    store.setCacheEnabled(true);
    store.setCacheEnabled(false);
    ASSERT_NE(store.persistent(), nullptr);
    EXPECT_TRUE(store.isClearPending());
    EXPECT_EQ(store.persistent()->rows().size(), 1u);
    ASSERT_TRUE(store.persistent()->run("DROP TRIGGER NoDelete"));
    store.setCacheEnabled(true);
    store.setCacheEnabled(false);
    ASSERT_NE(store.persistent(), nullptr);
    EXPECT_FALSE(store.isClearPending());
    EXPECT_TRUE(store.persistent()->rows().empty());
  }
}

TEST(EncryptedDatabaseTest, LargeCacheIsEmptiedByAnyClearByAge) {
  for (int rows : {10000, 10001}) {
    SCOPED_TRACE(rows);
    Store store("wifi", true, true, rootPath("large.db"), GXSqliteDatabase::kProtectionNone);
    store.setCacheEnabled(true);
    TestTable* cache = store.cache();
    ASSERT_NE(cache, nullptr);
    cache->clearTable();
    ASSERT_TRUE(cache->run("BEGIN"));
    for (int k = 0; k < rows; ++k) cache->setLocation(std::to_string(k).c_str(), kNow);
    ASSERT_TRUE(cache->run("COMMIT"));
    store.clearLocationsByAge(600);
    EXPECT_EQ(cache->getNumLocations(), rows > 10000 ? 0 : rows);
    cache->clearTable();
  }
}

TEST(EncryptedDatabaseTest, UnopenableFileKeepsCacheModeAndStoredRequest) {
  const std::string dir = rootPath("not_a_file");
  ::mkdir(dir.c_str(), 0700);  // may exist from an earlier repetition
  Store store("wifi", true, true, dir, GXSqliteDatabase::kProtectionNone);
  EXPECT_TRUE(store.isCacheEnabled());
  ASSERT_NE(store.cache(), nullptr);
  store.clearLocations();
  store.setCacheEnabled(false);
  EXPECT_TRUE(store.isCacheEnabled());
  EXPECT_TRUE(store.isClearPending());
  EXPECT_EQ(store.getClearPendingAge(), GXEncryptedDatabase<TestTable>::kClearAllAge);

  GXTypeLocation here;
  here.coordinate = {48.85, 2.35};
  here.horizontalAccuracy = 5;
  const std::string lockFile = rootPath("lock_copy_refused.db");
  EXPECT_FALSE(store.copyVodeduzuZataToLockedCacheNow(here, lockFile.c_str()));
  struct stat info {};
  EXPECT_NE(::stat(lockFile.c_str(), &info), 0);
}

// Making the persistent database again while a transaction is held on it
// ends that transaction on the old one before it goes, and the transaction
// goes on on the new one.
TEST(EncryptedDatabaseTest, RemadePersistentDatabaseTakesTheTransactionAlong) {
  gBegins.clear();
  gEnds.clear();
  Store store("wifi", true, true, rootPath("remade.db"), GXSqliteDatabase::kProtectionNone);
  ASSERT_FALSE(store.isCacheEnabled());
  store.beginTransaction();
  ASSERT_TRUE(store.createPersistentDatabase());
  EXPECT_EQ(gBegins[GXSqliteDatabase::kPersistenceCache], 2);
  EXPECT_EQ(gEnds[GXSqliteDatabase::kPersistenceCache], 1);
  store.endTransaction();
  EXPECT_EQ(gEnds[GXSqliteDatabase::kPersistenceCache], 2);
}

TEST(EncryptedDatabaseTest, LockCacheCopyNeedsAKnownLocation) {
  Store store("wifi", true, true, rootPath("copy.db"), GXSqliteDatabase::kProtectionNone);
  ASSERT_FALSE(store.isCacheEnabled());
  store.setLocation("a", 9000.0);
  GXTypeLocation here;
  here.coordinate = {48.85, 2.35};
  const std::string lockFile = rootPath("lock_copy.db");
  EXPECT_FALSE(store.copyVodeduzuZataToLockedCacheNow(here, lockFile.c_str()));  // accuracy -1
  here.horizontalAccuracy = 5;
  store.setLastLocation(here);
  EXPECT_EQ(store.getLastLocation().horizontalAccuracy, 1000.0);
  EXPECT_EQ(store.getLastLocation().coordinate.latitude, 48.85);
  ASSERT_TRUE(store.copyVodeduzuZataToLockedCacheNow(here, lockFile.c_str()));
  EXPECT_EQ(store.cache(), nullptr);
  EXPECT_EQ(fileRows(lockFile), (std::map<std::string, double>{{"a", 9000.0}}));
}

// Harvest rows live in one file the table chooses; it can be made unopenable.
bool gHarvestOpenable = false;
using RowCallback = void (*)(const std::string& key, void* context);

class HarvestTable : public TestTable {
 public:
  HarvestTable() : TestTable("h", properties(), -1) {}
  bool getLocations(RowCallback callback, void* context) {
    for (const auto& [key, ts] : rows()) callback(key, context);
    return true;
  }

 private:
  static GXSqliteDatabase::SqliteProperties properties() {
    GXSqliteDatabase::SqliteProperties p;
    p.path = gHarvestOpenable ? rootPath("harvest.db") : rootPath("harvest_dir");
    return p;
  }
};

TEST(EncryptedDatabaseTest, HarvestStoreWithoutDatabaseStoresClears) {
  gHarvestOpenable = true;
  fileRows(rootPath("harvest.db"));
  {
    HarvestTable seed;
    seed.setLocation("row", 9000.0);
  }
  gHarvestOpenable = false;
  ::mkdir(rootPath("harvest_dir").c_str(), 0700);
  GXEncryptedHarvestDatabase<HarvestTable, std::string, RowCallback, int> store;
  EXPECT_TRUE(store.isCacheEnabled());
  std::vector<std::string> seen;
  auto collect = [](const std::string& key, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(key);
  };
  EXPECT_FALSE(store.getLocations(collect, &seen));
  store.clearLocationsByAge(600);
  EXPECT_TRUE(store.isClearPending());

  gHarvestOpenable = true;
  store.setCacheEnabled(false);
  EXPECT_FALSE(store.isCacheEnabled());
  EXPECT_FALSE(store.isClearPending());
  EXPECT_TRUE(store.getLocations(collect, &seen));
  EXPECT_TRUE(seen.empty());  // the 1000 s old row went with the replayed clear
}

}  // namespace

#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXDataProtectionManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteDatabaseManager.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));

namespace Type = GXDataProtectionManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

GXSqliteDatabase::SqliteProperties props(uint32_t protection, uint32_t persistence) {
  GXSqliteDatabase::SqliteProperties p;
  p.protectionType = protection;
  p.persistenceType = persistence;
  p.maintainsCounts = true;
  return p;
}

int count(GXSqliteDatabase& db) {
  auto s = db.newStatement("SELECT COUNT(*) FROM Rows");
  if (!s || s->get() == nullptr || sqlite3_step(s->get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int(s->get(), 0);
}

struct Received {
  std::mutex mutex;
  std::vector<std::pair<int, int>> events;  // (notification, availability or unlockedSinceBoot)
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size();
  }
  std::pair<int, int> at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return events.at(i);
  }
};

void onNotification(int32_t, const Type::Notification& n, const Type::NotificationData& data, void* context) {
  auto* r = static_cast<Received*>(context);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->events.emplace_back(n, n == Type::kNotificationUnlockedSinceBoot ? static_cast<int>(data.unlockedSinceBoot) : static_cast<int>(data.availability));
}

// A client of both notifications, made in `silo`.
std::unique_ptr<Type::Client> listen(const std::shared_ptr<GXSilo>& silo, Received& received) {
  std::unique_ptr<Type::Client> client;
  silo->sync([&] {
    client = Type::Client::create(&onNotification, &received, silo);
    client->registerForNotification(Type::kNotificationEncryptedDataAvailability);
    client->registerForNotification(Type::kNotificationUnlockedSinceBoot);
  });
  return client;
}

// Holds the in-memory database and the locked transaction: the lock was seen.
bool holdsTheLock() {
  bool held = false;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
    held = m && m->getDataAvailability() == Type::kDataUnavailable && m->holdsInMemoryDatabase() &&
           m->holdsLockedTransaction();
  });
  return held;
}

// The lock cache file, unlocked, holding one row in Rows; its path.
std::string lockCacheWithOneRow() {
  GXSqliteDatabase db(props(GXSqliteDatabase::kProtectionComplete, GXSqliteDatabase::kPersistenceLockCache));
  EXPECT_TRUE(db.isOpen());
  // The root lives as long as the process: a repeated run finds the table.
  EXPECT_TRUE(db.stepUntilDone(db.newStatement("DROP TABLE IF EXISTS Rows")->get()));
  EXPECT_TRUE(db.stepUntilDone(db.newStatement("CREATE TABLE Rows(x INTEGER)")->get()));
  EXPECT_TRUE(db.stepUntilDone(db.newStatement("INSERT INTO Rows VALUES(1)")->get()));
  return db.getFilename();
}

// Unlocks and waits for the notification at `index` (available) and for the
// copy back to finish.
void unlockAndWaitForTheCopyBack(Received& received, size_t index = 2) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= index + 1; }));
  EXPECT_EQ(received.at(index), std::make_pair(0, 1));
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool done = false;
    GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
      done = !m->isPreparingDatabase() && !m->holdsInMemoryDatabase() && !m->holdsInMemoryTransaction();
    });
    return done;
  }));
}

TEST(DataProtectionManagerTest, LockCopiesIntoMemoryAndUnlockCopiesBack) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  const auto lockCache = props(GXSqliteDatabase::kProtectionComplete, GXSqliteDatabase::kPersistenceLockCache);
  const auto memory = props(GXSqliteDatabase::kProtectionNone, GXSqliteDatabase::kPersistenceMemory);
  {
    const std::string path = lockCacheWithOneRow();
    ASSERT_FALSE(::testing::Test::HasFailure());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }

  Received received;
  auto silo = GXDispatchSilo::create("DataProtectionTestSilo");
  std::unique_ptr<Type::Client> client = listen(silo, received);
  // The kept value arrives at registration; availability only on a change.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 1; }));
  EXPECT_EQ(received.at(0), std::make_pair(1, 1));

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 2; }));
  EXPECT_EQ(received.at(1), std::make_pair(0, 0));
  {
    // The lock cache is in the shared in-memory database, which a store may
    // write while locked.
    GXSqliteDatabase db(memory);
    EXPECT_EQ(count(db), 1);
    ASSERT_TRUE(db.stepUntilDone(db.newStatement("INSERT INTO Rows VALUES(2)")->get()));
  }
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  {
    GXSqliteDatabase refused(lockCache);
    EXPECT_FALSE(refused.isOpen());
  }
  EXPECT_TRUE(holdsTheLock());
  unlockAndWaitForTheCopyBack(received);
  {
    GXSqliteDatabase db(lockCache);
    EXPECT_EQ(count(db), 2);
  }

  // The dump goes to a private file whose name is not cut.
  std::string dump;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
    m->dumpInMemoryDatabase();
    dump = m->lastDumpPath();
  });
  struct stat info {};
  ASSERT_EQ(::stat(dump.c_str(), &info), 0) << dump;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(dump.find("inmemory_db_"), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 3), ".db");

  silo->sync([&] { client.reset(); });
}

// "locking" and "locked" posted back to back reach the manager as two
// reports that both read "locked".
TEST(DataProtectionManagerTest, ALockReadOnlyAsLockedIsStillALock) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  const auto lockCache = props(GXSqliteDatabase::kProtectionComplete, GXSqliteDatabase::kPersistenceLockCache);
  int rows = -1;
  {
    GXSqliteDatabase db(lockCache);
    ASSERT_TRUE(db.isOpen());
    ASSERT_TRUE(db.stepUntilDone(db.newStatement("CREATE TABLE IF NOT EXISTS Rows(x INTEGER)")->get()));
    ASSERT_TRUE(db.stepUntilDone(db.newStatement("INSERT INTO Rows VALUES(7)")->get()));
    rows = count(db);
  }
  Received received;
  auto silo = GXDispatchSilo::create("DataProtectionCoalescedSilo");
  std::unique_ptr<Type::Client> client = listen(silo, received);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 1; }));
  auto availability = [&] {
    int a = -1;
    GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) { a = m ? m->getDataAvailability() : -1; });
    return a;
  };
  ASSERT_EQ(availability(), Type::kDataAvailable);

  // Both posts are made before the main loop delivers either.
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 2; }));
  EXPECT_EQ(received.at(1), std::make_pair(0, 0));
  EXPECT_TRUE(holdsTheLock());
  unlockAndWaitForTheCopyBack(received);
  // The lock cache could not be read at the lock, so memory never held it:
  // the unlock keeps it rather than replacing it with less.
  {
    GXSqliteDatabase db(lockCache);
    EXPECT_EQ(count(db), rows);
  }
  EXPECT_EQ(received.size(), 3u);
  silo->sync([&] { client.reset(); });
}

// A second "locking" report before the unlock finds the lock cache already
// in memory, with rows written there since: they are kept and reach the lock
// cache at the unlock.
TEST(DataProtectionManagerTest, ARepeatedLockingKeepsWhatWasWrittenInMemory) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  const auto lockCache = props(GXSqliteDatabase::kProtectionComplete, GXSqliteDatabase::kPersistenceLockCache);
  const auto memory = props(GXSqliteDatabase::kProtectionNone, GXSqliteDatabase::kPersistenceMemory);
  lockCacheWithOneRow();
  ASSERT_FALSE(::testing::Test::HasFailure());
  Received received;
  auto silo = GXDispatchSilo::create("DataProtectionRepeatedSilo");
  std::unique_ptr<Type::Client> client = listen(silo, received);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 1; }));

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 2; }));
  EXPECT_EQ(received.at(1), std::make_pair(0, 0));
  {
    GXSqliteDatabase db(memory);
    ASSERT_TRUE(db.stepUntilDone(db.newStatement("INSERT INTO Rows VALUES(2)")->get()));
  }

  // Answered again with "unavailable", after its copy if it made one.
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 3; }));
  EXPECT_EQ(received.at(2), std::make_pair(0, 0));
  {
    GXSqliteDatabase db(memory);
    EXPECT_EQ(count(db), 2);
  }
  EXPECT_TRUE(holdsTheLock());

  unlockAndWaitForTheCopyBack(received, 3);
  {
    GXSqliteDatabase db(lockCache);
    EXPECT_EQ(count(db), 2);
  }
  silo->sync([&] { client.reset(); });
}

// An unlock reported while the lock's copy into memory still runs: when the
// copy ends, the data stays available and the in-memory database goes.
TEST(DataProtectionManagerTest, AnUnlockDuringTheCopyIntoMemoryLeavesTheDataAvailable) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  lockCacheWithOneRow();
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto silo = GXDispatchSilo::create("DataProtectionEarlyUnlockSilo");
  std::unique_ptr<GXDataProtectionManager> manager;
  silo->sync([&] {
    manager = std::make_unique<GXDataProtectionManager>(silo);
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
    manager->onKeybagStateChange();
    EXPECT_TRUE(manager->isPreparingDatabase());
    // The copy's completion comes back to this silo, so after this task.
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    manager->onKeybagStateChange();
    EXPECT_FALSE(manager->holdsLockedTransaction());
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool done = false;
    silo->sync([&] { done = !manager->isPreparingDatabase(); });
    return done;
  }));
  silo->sync([&] {
    EXPECT_EQ(manager->getDataAvailability(), Type::kDataAvailable);
    EXPECT_FALSE(manager->holdsInMemoryDatabase());
    EXPECT_FALSE(manager->holdsInMemoryTransaction());
    manager.reset();
  });
  EXPECT_TRUE(plat::testing::eventually(
      [] { return GXSqliteDatabaseManager::instance().referenceCount(":memory:") == 0; }));
}

// A second "locking" while the first lock's copy into memory runs: the stores
// are told only once that copy is done, or they would write into memory
// before the copy replaced it.
TEST(DataProtectionManagerTest, ALockingDuringTheCopyIntoMemoryWaitsForIt) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  lockCacheWithOneRow();
  ASSERT_FALSE(::testing::Test::HasFailure());
  auto silo = GXDispatchSilo::create("DataProtectionLockingTwiceSilo");
  std::unique_ptr<GXDataProtectionManager> manager;
  silo->sync([&] {
    manager = std::make_unique<GXDataProtectionManager>(silo);
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
    manager->onKeybagStateChange();
    manager->onKeybagStateChange();
    // The copy's completion comes back to this silo, so after this task.
    EXPECT_TRUE(manager->isPreparingDatabase());
    EXPECT_EQ(manager->getDataAvailability(), Type::kDataAvailable);
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool done = false;
    silo->sync([&] { done = !manager->isPreparingDatabase(); });
    return done;
  }));
  silo->sync([&] {
    EXPECT_EQ(manager->getDataAvailability(), Type::kDataUnavailable);
    EXPECT_TRUE(manager->holdsInMemoryDatabase());
  });
  {
    GXSqliteDatabase db(props(GXSqliteDatabase::kProtectionNone, GXSqliteDatabase::kPersistenceMemory));
    EXPECT_EQ(count(db), 1);
  }
  silo->sync([&] { manager.reset(); });
  // The run loop carries the unlock to a vended manager as well, which saw
  // the lock too when an earlier test of this process made one.
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  EXPECT_TRUE(plat::testing::runMainUntil(
      [] { return GXSqliteDatabaseManager::instance().referenceCount(":memory:") == 0; }));
}

// Started while locked: unavailable with the locked transaction, no copy
// made; on storage without content protection the lock does not count.
TEST(DataProtectionManagerTest, StartWhileLocked) {
  struct Case {
    bool formatted;
    Type::DataAvailability availability;
    bool lockedTransaction;
  };
  for (const Case& c : {Case{true, Type::kDataUnavailable, true}, Case{false, Type::kDataAvailable, false}}) {
    SCOPED_TRACE(c.formatted);
    ASSERT_TRUE(plat::Keybag::setContentProtectionFormatted(c.formatted));
    // Set back before the main loop delivers it: the vended manager reads
    // "unlocked" when it hears of it.
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
    auto silo = GXDispatchSilo::create("DataProtectionStartLockedSilo");
    silo->sync([&] {
      GXDataProtectionManager manager(silo);
      EXPECT_EQ(manager.getDataAvailability(), c.availability);
      EXPECT_EQ(manager.holdsLockedTransaction(), c.lockedTransaction);
      EXPECT_FALSE(manager.holdsInMemoryDatabase());
      EXPECT_FALSE(manager.isPreparingDatabase());
    });
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    ASSERT_TRUE(plat::Keybag::setContentProtectionFormatted(true));
  }
}

// Started after a boot, before the first unlock: the first unlock is
// published to the manager's clients, whose work waits for it.
TEST(DataProtectionManagerTest, TheFirstUnlockAfterABootIsPublished) {
  ASSERT_TRUE(plat::Keybag::reboot());
  auto silo = GXDispatchSilo::create("DataProtectionBootSilo");
  Received received;
  std::unique_ptr<GXDataProtectionManager> manager;
  std::unique_ptr<Type::Client> client;
  silo->sync([&] {
    manager = std::make_unique<GXDataProtectionManager>(silo);
    client = std::make_unique<Type::Client>(manager.get(), silo, &onNotification, &received);
    client->registerForNotification(Type::kNotificationEncryptedDataAvailability);
    client->registerForNotification(Type::kNotificationUnlockedSinceBoot);
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 1; }));
  EXPECT_EQ(received.at(0), std::make_pair(1, 0));

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  auto heard = [&](std::pair<int, int> event) {
    for (size_t i = 0; i < received.size(); ++i)
      if (received.at(i) == event) return true;
    return false;
  };
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return heard({1, 1}) && heard({0, 1}); }));
  silo->sync([&] {
    client.reset();
    manager.reset();
  });
}

TEST(DataProtectionManagerTest, NotificationNames) {
  auto silo = GXDispatchSilo::create("DataProtectionNames");
  silo->sync([&] {
    GXDataProtectionManager manager(silo);
    EXPECT_EQ(manager.notificationName(Type::kNotificationUnlockedSinceBoot), "1");
    EXPECT_EQ(manager.notificationName(Type::kNotificationEncryptedDataAvailability), "0");
  });
}

// A dispatch silo that runs `beforeSync` on the caller's thread as a sync
// arrives, before the sync queues its block: a test's way into the moment
// between an observer's start and its hop into the silo.
class HookedSilo : public GXSilo {
 public:
  explicit HookedSilo(const std::string& name) : GXSilo(name), inner_(GXDispatchSilo::create(name)) {}
  std::function<void()> beforeSync;

  void assertInside() const override { inner_->assertInside(); }
  void assertOutside() const override { inner_->assertOutside(); }
  bool isInside() const override { return inner_->isInside(); }
  void async(std::function<void()> block) override { inner_->async(std::move(block)); }
  void runHereOrAsync(std::function<void()> block) override { inner_->runHereOrAsync(std::move(block)); }
  void asyncAfterCurrentTask(std::function<void()> block) override { inner_->asyncAfterCurrentTask(std::move(block)); }
  void sync(const std::function<void()>& block) override {
    if (auto hook = std::exchange(beforeSync, nullptr)) hook();
    inner_->sync(block);
  }
  void afterIntervalAsync(double seconds, std::function<void()> block) override {
    inner_->afterIntervalAsync(seconds, std::move(block));
  }
  std::shared_ptr<GXTimer> newTimer() override { return inner_->newTimer(); }

 private:
  std::shared_ptr<GXDispatchSilo> inner_;
};

// The copy into memory a lock starts ends on a queue of its own: a manager
// destroyed meanwhile is not reached by its completion, and the databases of
// the copy are still let go.
TEST(DataProtectionManagerTest, ACopyThatEndsAfterTheManagerWentDoesNotReachIt) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  ASSERT_EQ(GXSqliteDatabaseManager::instance().referenceCount(":memory:"), 0u);
  auto silo = GXDispatchSilo::create("DataProtectionGoneSilo");
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  silo->sync([&] {
    auto manager = std::make_unique<GXDataProtectionManager>(silo);
    manager->onKeybagStateChange();
    EXPECT_TRUE(manager->isPreparingDatabase());
    manager.reset();  // the completion can only run after this task
  });
  EXPECT_TRUE(plat::testing::eventually(
      [] { return GXSqliteDatabaseManager::instance().referenceCount(":memory:") == 0; }));
  // Back before the vended manager's observer runs: it reads "unlocked".
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
}

// A keybag report the main thread has begun when the manager is destroyed
// in its silo still runs; it then finds no manager.
TEST(DataProtectionManagerTest, AReportOnItsWayWhenTheManagerGoesDoesNotReachIt) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  Received received;
  auto listener = GXDispatchSilo::create("DataProtectionReportListener");
  std::unique_ptr<Type::Client> client = listen(listener, received);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 1; }));

  auto silo = std::make_shared<HookedSilo>("DataProtectionReportSilo");
  std::unique_ptr<GXDataProtectionManager> manager;
  silo->sync([&] { manager = std::make_unique<GXDataProtectionManager>(silo); });
  std::atomic<bool> destroyed{false};
  // The report has begun on the main thread; the manager goes before it
  // reaches the silo.
  silo->beforeSync = [&] {
    silo->async([&] {
      manager.reset();
      destroyed = true;
    });
  };
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocking));
  // The vended manager hears it too; it is brought back to available.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return received.size() >= 2; }));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(manager, nullptr);
  unlockAndWaitForTheCopyBack(received);
  listener->sync([&] { client.reset(); });
}

}  // namespace

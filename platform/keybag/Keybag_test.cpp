/*
 * Tests the lock state, its posts and the class table, then the same rules through real SQLite
 * opens. Most tests drive the state through Keybag's setters, while the table test writes the
 * state words directly to reach each combination. Post counts are compared through the
 * notification centre's records.
 */
#include "platform/keybag/Keybag.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "platform/keybag/ProtectedSqlite.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::Keybag;

class KeybagTest : public ::testing::Test {
 protected:
  // Class 0 gets a null VFS name, which makes SQLite use its default VFS. The caller closes *db
  // even after a failed open, since SQLite usually hands back a handle then too.
  int open(uint32_t protectionClass, const std::string& path, sqlite3** db) {
    *db = nullptr;
    return sqlite3_open_v2(path.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           plat::protectedSqlite::vfsNameFor(protectionClass));
  }
  plat::testing::ScopedPlatformRoot root_;
};

TEST_F(KeybagTest, FreshDeviceIsUnlockedFormattedAndUnlockedSinceBoot) {
  EXPECT_EQ(Keybag::lockState(), Keybag::kUnlocked);
  EXPECT_EQ(Keybag::unlockedSinceBoot(), 1);
  EXPECT_TRUE(Keybag::isContentProtectionFormatted());
}

TEST_F(KeybagTest, LockReportsLockingBeforeLockedAndRebootNeedsFirstUnlock) {
  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(Keybag::setLockState(Keybag::kLocking));
  EXPECT_EQ(Keybag::lockState(), Keybag::kLocking);
  // Taken after the first "locking" post, so that one is not counted below.
  const uint64_t postsBefore = centre.record(Keybag::kLockStatusNotification)->postCount;
  ASSERT_TRUE(Keybag::lock(0));
  EXPECT_EQ(Keybag::lockState(), Keybag::kLocked);
  // lock(0) posts twice, for "locking" and for "locked", even though the state was "locking"
  // already.
  EXPECT_EQ(centre.record(Keybag::kLockStatusNotification)->postCount, postsBefore + 2);
  // 3 is the first value above kLocking, the highest state accepted.
  EXPECT_FALSE(Keybag::setLockState(3));

  ASSERT_TRUE(Keybag::reboot());
  EXPECT_EQ(Keybag::unlockedSinceBoot(), 0);
  EXPECT_EQ(centre.record(Keybag::kFirstUnlockNotification)->postCount, 0u);
  ASSERT_TRUE(Keybag::setLockState(Keybag::kUnlocked));
  EXPECT_EQ(Keybag::unlockedSinceBoot(), 1);
  EXPECT_EQ(centre.record(Keybag::kFirstUnlockNotification)->postCount, 1u);
  ASSERT_TRUE(Keybag::setLockState(Keybag::kUnlocked));
  // The boot word is 0 by now, so this unlock is an ordinary one and the count stays at 1.
  EXPECT_EQ(centre.record(Keybag::kFirstUnlockNotification)->postCount, 1u);
}

TEST_F(KeybagTest, AnUnlockDuringTheGraceCallsTheLockOff) {
  // The grace is the locker's own wait; the unlock comes as soon as
  // "locking" is seen, well inside it, as a person's would. Were it late the
  // lock would end first and the unlock still be the last word.
  std::thread locker([] { EXPECT_TRUE(Keybag::lock(1.0)); });
  // The result is kept and asserted only after the join: an ASSERT here could return with the
  // thread still joinable, and its destructor would end the process.
  const bool locking = plat::testing::eventually([] { return Keybag::lockState() == Keybag::kLocking; });
  const bool unlocked = Keybag::setLockState(Keybag::kUnlocked);
  locker.join();
  ASSERT_TRUE(locking && unlocked);
  EXPECT_EQ(Keybag::lockState(), Keybag::kUnlocked);
}

TEST_F(KeybagTest, ProtectionClassesByLockState) {
  // Each row gives the three state words, then the question and the expected answer. {1, false,
  // false, 1, true, true} reads: locked, but the storage is unformatted, so an existing class 1
  // file opens. The two class 2 rows differ only in `exists`, and the first two class 3 rows only
  // in the boot lock.
  struct Case {
    int lock;
    bool bootLocked;
    bool formatted;
    uint32_t protectionClass;
    bool exists;
    bool allowed;
  } cases[] = {
      {0, false, true, 1, true, true},   {2, false, true, 1, true, true},   {1, false, true, 1, true, false},
      {1, false, false, 1, true, true},  {1, false, true, 2, false, true},  {1, false, true, 2, true, false},
      {1, false, true, 3, true, true},   {1, true, true, 3, true, false},   {1, true, true, 0, true, true},
      {1, false, true, 4, true, true},
  };
  auto& centre = plat::SystemNotificationCenter::shared();
  for (const Case& c : cases) {
    // Written straight to the words: setLockState would post, and on an unlock also change the
    // boot word.
    ASSERT_TRUE(centre.setState(Keybag::kLockStatusNotification, static_cast<uint64_t>(c.lock)));
    ASSERT_TRUE(centre.setState(Keybag::kBootLockedState, c.bootLocked ? 1 : 0));
    ASSERT_TRUE(Keybag::setContentProtectionFormatted(c.formatted));
    EXPECT_EQ(Keybag::mayOpen(c.protectionClass, c.exists), c.allowed)
        << c.lock << " " << c.protectionClass << " " << c.exists;
  }
}

TEST_F(KeybagTest, SqliteOpenOfCompleteFileIsRefusedWhileLockedAndFilesAre0600) {
  const std::string path = root_.path("/a_encryptedA.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(open(1, path, &db), SQLITE_OK);
  // WAL mode and a write make the "-wal" file exist, so its mode can be checked. That has to
  // happen before the close, as the last connection to close normally removes the log.
  ASSERT_EQ(sqlite3_exec(db, "pragma journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((path + "-wal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  sqlite3_close(db);

  ASSERT_TRUE(Keybag::setLockState(Keybag::kLocking));
  ASSERT_EQ(open(1, path, &db), SQLITE_OK);  // still readable while locking
  sqlite3_close(db);
  ASSERT_TRUE(Keybag::setLockState(Keybag::kLocked));
  EXPECT_EQ(open(1, path, &db), SQLITE_AUTH);
  sqlite3_close(db);
  // Class 1 ignores whether the file exists, so creating one is refused as well, and the stat
  // below shows that nothing was left on disk.
  EXPECT_EQ(open(1, root_.path("/new_encryptedA.db"), &db), SQLITE_AUTH);
  sqlite3_close(db);
  EXPECT_NE(::stat(root_.path("/new_encryptedA.db").c_str(), &info), 0);
  ASSERT_EQ(open(0, root_.path("/plain.db"), &db), SQLITE_OK);  // class 0 is not checked
  sqlite3_close(db);
  EXPECT_EQ(plat::protectedSqlite::vfsNameFor(0), nullptr);
}

}  // namespace

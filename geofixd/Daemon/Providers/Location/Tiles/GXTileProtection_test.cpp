/*
 * Checks which tile files stay readable after the device locks, using tile files on disk, the
 * keybag's lock state and a clock that the tests move by hand. Each test builds a manager over one
 * GSM tile around the fix and one far away, locks with a fix of a chosen age, then looks at the
 * files, the list of unprotected tiles and the date of the timer that ends the grace period. The
 * lock state is set in two steps, first in the keybag and then by a notification to the manager in
 * its silo. Timer work passes through the main queue, so tests that move the clock must run that
 * queue before they look.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileProtection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/keybag/FileProtection.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using namespace GXTilesManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The near tile holds the fix (10.5, 20.5); the far one is 40 degrees north.
constexpr uint64_t kKey = 5;
// Takes x before y, while gsmTile in SetUp is given y before x. Both numbers are ten-thousandths
// of a degree, counted from the south pole and from the 180th meridian: y 1000000 is 100 degrees
// up, latitude 10, and x 2000000 is longitude 20.
TileId keyed(int32_t x, int32_t y) {
  TileId id(kTileTypeGsm, x, y);
  id.secondaryKey = kKey;
  return id;
}
const TileId kNear = keyed(2000000, 1000000);
// Same column as the near tile, with y 1400000 giving latitude 50, so a fix in the near tile has
// no claim on it.
const TileId kFar = keyed(2000000, 1400000);

// Adds the lock and unlock steps and the questions the tests ask after them. Manager state is read
// through the silo; the lock state belongs to the process, not to the fixture.
class TileProtectionTest : public GXTilesManagerFixture {
 protected:
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    // The files are written and later listed in the unlocked state, whatever ran before.
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    clock.emplace();
    const std::string gsm = root + "/tiles_cell/gsm";
    writeTile(gsm + "/t00000001", gsmTile(kKey, kNear.tileY, kNear.tileX), false);
    writeTile(gsm + "/t00000002", gsmTile(kKey, kFar.tileY, kFar.tileX), false);
  }
  void TearDown() override {
    GXTilesManagerFixture::TearDown();
    // The lock state outlives the fixture, so it is put back for the next test once the manager is
    // gone.
    plat::Keybag::setLockState(plat::Keybag::kUnlocked);
  }

  // The device locks (as gx-lock does) with a fix `age` seconds old, and the
  // manager hears it.
  void lockWithFixAged(double age) {
    // The keybag locks before the manager is told, so the files are already under the lock when
    // the notification is handled. A failed ASSERT here leaves only this helper, and the test
    // itself goes on.
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
    silo->sync([&] {
      GXClientLocation fix;
      fix.coordinate = {10.5, 20.5};
      fix.horizontalAccuracy = 100;
      // A negative age puts the fix in the future: -14400 gives a timestamp four hours ahead of
      // the clock.
      fix.timestamp = GXCommonGetCurrentReferenceTime() - age;
      // The fix has to be in place before the notification, because the tiles to keep readable are
      // chosen from it while the notification is handled.
      manager->TEST_setLastLocation(fix);
      GXDataProtectionManager_Type::NotificationData data;
      data.availability = GXDataProtectionManager_Type::kDataUnavailable;
      manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
    });
  }
  // Mirror of the lock: the keybag opens first, then the manager hears that data is available.
  void unlock() {
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    silo->sync([&] {
      GXDataProtectionManager_Type::NotificationData data;
      data.availability = GXDataProtectionManager_Type::kDataAvailable;
      manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
    });
  }
  // Whether the tile's file opens for reading now.
  bool readable(const TileId& id) {
    // The id must be one the set holds, as the result of the lookup is used at once. Only the path
    // is fetched in the silo; the file is opened outside it.
    const std::string path = in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.get(id)->getLocalFilePath(); });
    plat::StatusOr<int> fd = plat::FileProtection::open(path.c_str(), O_RDONLY);
    // Only whether the open succeeds matters, so the descriptor is given back at once.
    if (fd.ok()) ::close(fd.value());
    return fd.ok();
  }
  // A date on the reference clock while the timer is armed, negative when it is not.
  double timerDate() { return in([&] { return manager->protection().expiredLocationTimerDate(); }); }
  // How many listed tiles the manager counts as left unprotected. This is its own record, so the
  // tests compare it with what readable() finds on disk.
  size_t unprotectedCount() { return in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.unprotectedSize(); }); }
  // Everything queued so far on the main queue, then in the silo, has run.
  void settleMain() {
    // The queue is serial, so once this flag is set everything queued earlier on main has run. The
    // silo is settled second, to catch work that those main queue blocks handed to it.
    std::atomic<bool> ran{false};
    plat::SerialQueue::main()->async([&] { ran = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran.load(); }));
    settle();
  }
};

// Runs the decision made at lock time through four fixes. With a fix 9000 s old the near tile
// stays open and a timer is armed; a fix too old, or the setting that disables tiles while locked,
// protects both tiles at once and arms nothing.
TEST_F(TileProtectionTest, LockingKeepsTheNearTilesReadableWhileTheFixIsWithinTheGracePeriod) {
  struct Case {
    const char* name;
    double fixAge;
    bool disableWhileLocked;
    bool nearReadable;
    double timerDelay;  // negative: none armed
  };
  const Case cases[] = {
      // 10800 x 0.17 = 1836 is above 10800 - 9000 + 20 (0.17 in single
      // precision: 19 us more).
      {"2.5 h old fix", 9000, false, true, 1836},
      {"4 h old fix", 14400, false, false, -1},
      {"DisableTilesWhileLocked", 9000, true, false, -1},
      // The clock set back 4 h after the fix: as old as one 4 h ago.
      {"fix 4 h ahead of the clock", -14400, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the manager is built, in every round. The last case sets it to false, so the
    // setting does not leak into later tests.
    GXDaemonSettings::instance()->set("DisableTilesWhileLocked", c.disableWhileLocked);
    makeIndexed();
    ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 2u);
    const double now = GXCommonGetCurrentReferenceTime();
    lockWithFixAged(c.fixAge);
    EXPECT_EQ(readable(kNear), c.nearReadable);
    EXPECT_FALSE(readable(kFar));
    EXPECT_EQ(unprotectedCount(), c.nearReadable ? 1u : 0u);
    if (c.timerDelay < 0)
      EXPECT_LT(timerDate(), 0);
    else
      EXPECT_NEAR(timerDate(), now + c.timerDelay, 1e-3);
    silo->sync([&] {
      // The manager's own answer has to agree with what opening the file showed.
      EXPECT_EQ(manager->getTilesSet(kTileTypeGsm).tiles.get(kNear)->isAccessible(true), c.nearReadable);
      // Client and manager are dropped in the silo, where the manager works, and the next round
      // builds new ones.
      client.reset();
      manager.reset();
    });
    // Without this the next round would list its tiles under the lock, when their files cannot be
    // read.
    plat::Keybag::setLockState(plat::Keybag::kUnlocked);
  }
}

// Walks the clock up to the deadline in three steps: 1835 s and 1836 s leave the tile readable,
// and one more millisecond protects it.
TEST_F(TileProtectionTest, TheTimerProtectsTheNearTilesOnceTheFixIsTooOld) {
  makeIndexed();
  lockWithFixAged(9000);
  ASSERT_TRUE(readable(kNear));
  clock->advance(1835);
  settleMain();
  EXPECT_TRUE(readable(kNear));
  // Exactly 1836 s is still too early, because the single precision factor puts the deadline about
  // 19 us later.
  clock->advance(1);
  settleMain();
  EXPECT_TRUE(readable(kNear));
  clock->advance(0.001);
  // The timer's work crosses queues, so the test runs the main queue until the list is empty
  // instead of looking once.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return unprotectedCount() == 0; }));
  EXPECT_FALSE(readable(kNear));
  EXPECT_LT(timerDate(), 0);
}

// A new fix during the lock is judged like the one at lock time. Latitude 11.5 is still in the
// near tile; 30.5 lies in neither tile, so nothing stays open.
TEST_F(TileProtectionTest, AMovedFixWhileLockedProtectsTheTilesItLeft) {
  struct Case {
    const char* name;
    double latitude;
    bool nearReadable;
  };
  const Case cases[] = {{"moved within the tile", 11.5, true}, {"moved 20 degrees north", 30.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeIndexed();
    lockWithFixAged(9000);
    ASSERT_TRUE(readable(kNear));
    silo->sync([&] {
      GXClientLocation moved;
      moved.coordinate = {c.latitude, 20.5};
      moved.horizontalAccuracy = 100;
      // Only a minute old, so age cannot be what protects the tile; the position alone decides.
      moved.timestamp = GXCommonGetCurrentReferenceTime() - 60;
      manager->TEST_setLastLocation(moved);
      manager->protection().updateProtectionClass("moved", moved, false);
    });
    EXPECT_EQ(readable(kNear), c.nearReadable);
    EXPECT_EQ(unprotectedCount(), c.nearReadable ? 1u : 0u);
    // The timer stays armed only while some tile is left for it to protect.
    EXPECT_EQ(timerDate() > 0, c.nearReadable);
    silo->sync([&] {
      client.reset();
      manager.reset();
    });
    plat::Keybag::setLockState(plat::Keybag::kUnlocked);
  }
}

// A tile the timer cannot lock (its path is now a link, which the lock does
// not follow) stays listed as readable, and the timer is armed again.
TEST_F(TileProtectionTest, ATileTheTimerCannotLockStaysListedAndTheTimerIsArmedAgain) {
  makeIndexed();
  lockWithFixAged(9000);
  ASSERT_TRUE(readable(kNear));
  const double first = timerDate();
  ASSERT_GT(first, 0);
  const std::string path = in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.get(kNear)->getLocalFilePath(); });
  // The data moves aside and a link takes its place, so the path still leads to the content while
  // the lock meets a link.
  std::filesystem::rename(path, path + ".moved");
  std::filesystem::create_symlink(path + ".moved", path);
  clock->advance(1836.001);
  // A date later than the first proves both that the timer fired and that it was armed again; a
  // timer merely cancelled would give a negative date.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return timerDate() > first; }));
  EXPECT_EQ(unprotectedCount(), 1u);
  EXPECT_FALSE(readable(kFar));
}

// Unlocking stops the timer but does not touch the record of unprotected tiles.
TEST_F(TileProtectionTest, UnlockingCancelsTheTimer) {
  makeIndexed();
  lockWithFixAged(9000);
  ASSERT_GT(timerDate(), 0);
  unlock();
  EXPECT_LT(timerDate(), 0);
  // Well past the 1836 s deadline, so a timer still running would have fired and emptied the list.
  clock->advance(4000);
  settleMain();
  // Nothing fired: the unprotected list stays until the next lock.
  EXPECT_EQ(unprotectedCount(), 1u);
  EXPECT_TRUE(readable(kNear));
}

// The count of fruitless searches survives a lock and returns to zero on unlock.
TEST_F(TileProtectionTest, UnlockingStartsTheWifiTileSearchAfresh) {
  makeIndexed();
  // Searches that found nothing narrow the next ones to the nearest tiles.
  auto missCount = [&] { return in([&] { return manager->wifiAccessPoints().getCompleteMissCount(); }); };
  in([&] {
    for (int i = 0; i < 30; ++i)
      manager->wifiAccessPoints().findLocationsOfMacAddresses({transit::GXMacAddress(1)}, std::nullopt, {});
    return 0;
  });
  ASSERT_EQ(missCount(), 30);
  lockWithFixAged(60);
  EXPECT_EQ(missCount(), 30);
  unlock();
  EXPECT_EQ(missCount(), 0);
}

// Covers an unlock so short that the listing it queued finds the device locked again.
TEST_F(TileProtectionTest, ALockBeforeTheFirstListingRunsLeavesItForTheNextUnlock) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  make(true);
  // The unlock queues the listing; the device locks again before it runs.
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  // Both notifications are handled within one silo block, so work that the first one queues in the
  // silo cannot run between them.
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
    data.availability = GXDataProtectionManager_Type::kDataUnavailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  settle();
  // Listed while locked, the unreadable files would be missing until restart.
  EXPECT_FALSE(in([&] { return manager->indexedAvailableFiles(); }));
  unlock();
  ASSERT_TRUE(plat::testing::eventually([&] { return in([&] { return manager->indexedAvailableFiles(); }); }));
  ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypeGsm).tiles.size(); }), 2u);
  EXPECT_TRUE(readable(kNear));
}

}  // namespace

#include "geofixd/Daemon/Core/GXDaemonCore.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <thread>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManagerAdapter.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXNetByteBank.h"
#include "geofixd/Shared/SqliteDatabase_Helper.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/Eventually.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  registerClientManagerServiceClasses();
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulationControllerAdapter>("GXSimulationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXStatusBarIconManagerAdapter>("GXStatusBarIconManagerAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Seconds on the clock the daemon's timers read (a test's manual clock).
double now() { return std::chrono::duration<double>(plat::Clock::now().time_since_epoch()).count(); }

class GXDaemonCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shutdown's watchdog alarm would end the test program.
    ::signal(SIGALRM, SIG_IGN);
    if (!GXCommonHasRunLoop()) GXCommonSetRunLoop(&plat::RunLoop::main());
  }
  void TearDown() override { ::alarm(0); }
};

TEST_F(GXDaemonCoreTest, RefusedShutdownBeforeRunningArmsNoAlarm) {
  GXDaemonCore core;
  EXPECT_EQ(GXDaemonCore::getInstance(), &core);
  EXPECT_FALSE(core.shutdown(true));
  EXPECT_EQ(::alarm(0), 0u);
  core.scheduleShutdown(0);  // not running: leaves the idle timer unarmed
  EXPECT_EQ(core.shutdownFireDate(), plat::RunLoopTimer::kNever);
}

TEST_F(GXDaemonCoreTest, LingerRequestKeepsTheDaemonUpUntilDropped) {
  plat::ManualClock clock;
  GXDaemonSettings::instance()->set("AutoShutdownDelay", 0);
  GXDaemonCore core;
  ASSERT_EQ(core.autoShutdownDelay(), 0);

  auto linger = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification&, const GXDaemonStatus_Type::NotificationData&, void*) {},
      nullptr, GXSilo::main());
  linger->registerForNotification(GXDaemonStatus_Type::kRequestLinger);

  // The first idle period (3 s) finds the request; dropping it at 4 s lets
  // the Linger notification re-arm the timer with the delay of 0.
  const double began = now();
  double droppedAt = 0;
  bool guardFired = false;
  auto& loop = plat::RunLoop::main();
  auto drop = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + 4.0, 0, [&](plat::RunLoopTimer&) {
    EXPECT_TRUE(core.isRunning());
    linger.reset();
    droppedAt = now();
  });
  loop.addTimer(drop);
  // The clock moves from inside the running loop: four seconds at once, the
  // idle check at 3 s and the drop at 4 s running in turn.
  plat::SerialQueue::main()->async([&] { clock.advance(4.0); });
  // A run that never ends is stopped (failing the test) after the shared deadline.
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    if (plat::testing::eventually([&] { return finished.load(); })) return;
    plat::SerialQueue::main()->async([&] {
      guardFired = true;
      core.shutdown(true);
    });
  });

  EXPECT_EQ(core.run(), 0);  // an idle shutdown
  finished = true;
  guard.join();
  EXPECT_FALSE(guardFired);
  ASSERT_GT(droppedAt, 0);
  EXPECT_GE(now() - began, 4.0);
  EXPECT_LT(now() - droppedAt, 2.0);
  EXPECT_FALSE(core.shutdown(true));  // at most once per core
  EXPECT_EQ(GXNetByteBank::instance().getRemainingBudgetForAccount("com.zarvo.geofixd.budget.~default", false),
            std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(GXNetByteBank::instance().isTrackingTransfers());  // stopped by the cleanup

  loop.removeTimer(drop);
}

TEST_F(GXDaemonCoreTest, ObsoleteDataIsDeletedOncePerInstallationUnlessForced) {
  const std::string dir = GXDaemonCache::getCacheDirectory();
  ASSERT_FALSE(dir.empty());
  auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
  std::filesystem::create_directories(dir + "wifi");
  touch(dir + "cells.db");
  touch(dir + "glgps_nvs.bin");
  touch(dir + "wifi/a.plist");
  touch(dir + "keep.plist");
  GXDaemonCache::instance()->set("PreviousLocation", 1);
  // An earlier release's table in the consolidated database.
  const std::string consolidated = SqliteDatabase_Helper_consolidatedDatabasePath();
  std::filesystem::create_directories(std::filesystem::path(consolidated).parent_path());
  auto hasOldTable = [&] {
    sqlite3* db = nullptr;
    sqlite3_open(consolidated.c_str(), &db);
    const bool has = sqlite3_exec(db, "SELECT * FROM WifiLocation", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return has;
  };
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(consolidated.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE WifiLocation(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_TRUE(hasOldTable());

  GXDaemonCore::deleteObsoleteData(false);
  EXPECT_FALSE(hasOldTable());
  EXPECT_FALSE(std::filesystem::exists(dir + "cells.db"));
  EXPECT_FALSE(std::filesystem::exists(dir + "glgps_nvs.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir + "wifi"));
  EXPECT_TRUE(std::filesystem::exists(dir + "keep.plist"));
  int previous = 0;
  EXPECT_FALSE(GXDaemonCache::instance()->get("PreviousLocation", previous, -1));
  bool deleted = false;
  EXPECT_TRUE(GXDaemonSettings::instance()->get("ObsoleteDataDeleted", deleted, -1) && deleted);

  touch(dir + "cells.db");
  GXDaemonCore::deleteObsoleteData(false);  // already done: nothing
  EXPECT_TRUE(std::filesystem::exists(dir + "cells.db"));
  GXDaemonCore::deleteObsoleteData(true);
  EXPECT_FALSE(std::filesystem::exists(dir + "cells.db"));
}

}  // namespace

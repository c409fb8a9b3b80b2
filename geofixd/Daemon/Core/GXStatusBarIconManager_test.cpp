// The status indicator over authorization data the test builds, with a clock
// the test moves and the delay timer driven by calling its callback.
#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::Value;
using plat::ValueRef;
using State = GXStatusBarIconManager::StatusBarIconState;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr const char* kStatusBar = "com.zarvo.geofixd.statusbar";

uint64_t posts() {
  auto record = plat::SystemNotificationCenter::shared().record(kStatusBar);
  return record ? record->postCount : 0;
}

std::string bundle(const std::string& name, const char* flag) {
  std::string path = plat::paths::map("/System/Library/LocationBundles") + "/" + name;
  std::filesystem::create_directories(path);
  ValueRef info = Value::dictionary();
  if (flag) info->setEntry(flag, Value::boolean(true));
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(plat::plist::encode(*info, plat::plist::Format::Binary, bytes));
  std::ofstream(path + "/Info.plist", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

class StatusBarIconManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXDaemonSettings::instance()->remove("StatusBarIconStates", -1);
    GXDaemonSettingsSetBool("SLCShowHollowIcon", false);
    data_ = Value::dictionary();
  }
  void TearDown() override { destroy(); }

  void make() {
    GXStatusBarIconManager::Environment environment;
    environment.copyAuthorizationData = [this] { return data_->deepCopy(); };
    environment.locationServicesState = [] { return 1; };
    environment.now = [this] { return now_; };
    environment.subscribe = false;
    silo_->sync([&] { manager_ = std::make_unique<GXStatusBarIconManager>(silo_, environment); });
  }
  void destroy() {
    silo_->sync([&] { manager_.reset(); });
  }
  template <class F>
  void in(F f) {
    silo_->sync([&] { f(*manager_); });
  }
  State state() {
    State out{};
    in([&](GXStatusBarIconManager& m) { out = m.iconState(); });
    return out;
  }
  void appStatus() {
    in([](GXStatusBarIconManager& m) {
      m.onClientNotification(GXClientManager_Type::kNotificationAppStatus, {});
    });
  }
  // An application entry (authorized always unless `authorization` says otherwise).
  ValueRef app(const std::string& id, int authorization = 4) {
    ValueRef entry = Value::dictionary({{"BundleId", Value::string(id)}, {"Authorization", Value::int32(authorization)}});
    data_->setEntry(id, entry);
    return entry;
  }
  ValueRef bundleClient(const std::string& path) {
    ValueRef entry = Value::dictionary({{"BundlePath", Value::string(path)}, {"Authorization", Value::int32(4)}});
    data_->setEntry("com.zarvo.geofixd.bundle-" + path, entry);
    return entry;
  }

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("StatusBarIconManagerTestSilo");
  std::unique_ptr<GXStatusBarIconManager> manager_;
  ValueRef data_;
  double now_ = 10000;
};

TEST_F(StatusBarIconManagerTest, PublishesOnceAtStartAndOnChangeOnly) {
  uint64_t before = posts();
  make();
  EXPECT_EQ(posts(), before + 1);
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  appStatus();  // nothing changed: nothing posted
  EXPECT_EQ(posts(), before + 1);
  app("com.example.maps")->setEntry("LocationTimeStarted", Value::float64(now_));
  appStatus();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
  EXPECT_EQ(posts(), before + 2);
}

TEST_F(StatusBarIconManagerTest, BriefUseShowsForTwoSecondsThroughTheDelayTimer) {
  make();
  // Not authorized: no grace after the stop.
  ValueRef maps = app("com.example.maps", 1);
  maps->setEntry("LocationTimeStarted", Value::float64(now_));
  appStatus();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
  now_ += 1;
  maps->setEntry("LocationTimeStopped", Value::float64(now_));
  uint64_t before = posts();
  appStatus();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);  // held: entered 1 s ago
  EXPECT_EQ(posts(), before);
  double ahead = 0;
  in([&](GXStatusBarIconManager& m) { ahead = m.delayTimerFireDate() - plat::RunLoopTimer::referenceNow(); });
  EXPECT_GT(ahead, 0.0);
  EXPECT_LE(ahead, 1.0);
  now_ += 1.1;
  in([](GXStatusBarIconManager& m) { m.onDelayTimer(); });
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  EXPECT_EQ(posts(), before + 1);
}

TEST_F(StatusBarIconManagerTest, SignificantChangeIsActiveUnlessTheHollowIconIsShown) {
  app("com.example.sig")->setEntry("SignificantTimeStarted", Value::float64(now_));
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
  destroy();
  GXDaemonSettingsSetBool("SLCShowHollowIcon", true);
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kRegionMonitoring);
}

TEST_F(StatusBarIconManagerTest, SeekpointCountsWithSignificantChangeEvenWhenSwitchedOff) {
  std::string finder = bundle("Finder.bundle", "GXIsSeekpoint");
  ValueRef entry = bundleClient(finder);
  entry->setEntry("FenceTimeStarted", Value::float64(now_));
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);  // fence only, switch off
  entry->setEntry("SignificantTimeStarted", Value::float64(now_));
  appStatus();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
}

TEST_F(StatusBarIconManagerTest, SwitchedOffClassIsIgnoredAndResetRemovesTheSwitches) {
  std::string service = bundle("Service.bundle", "GXSystemService");
  bundleClient(service)->setEntry("LocationTimeStarted", Value::float64(now_));
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  in([](GXStatusBarIconManager& m) { m.setStatusBarIconForEntityClass(3, true); });
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
  ValueRef stored;
  ASSERT_TRUE(GXDaemonSettings::instance()->get("StatusBarIconStates", stored, -1));
  ASSERT_TRUE(stored->entry("SystemService"));
  EXPECT_TRUE(stored->entry("SystemService")->boolValue());
  // The switches are read back by a new manager.
  destroy();
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);

  in([](GXStatusBarIconManager& m) { m.onClientNotification(GXClientManager_Type::kNotificationReset, {}); });
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  EXPECT_FALSE(GXDaemonSettings::instance()->get("StatusBarIconStates", stored, -1));
  bool enabled = true;
  in([&](GXStatusBarIconManager& m) { enabled = m.statusBarIconForEntityClass(3); });
  EXPECT_FALSE(enabled);
}

TEST_F(StatusBarIconManagerTest, ClassesOutsideTheRangeAreNeverStored) {
  make();
  for (int32_t entityClass : {-1, 6, 7}) {
    bool enabled = true;
    in([&](GXStatusBarIconManager& m) {
      m.setStatusBarIconForEntityClass(entityClass, true);
      enabled = m.statusBarIconForEntityClass(entityClass);
    });
    EXPECT_FALSE(enabled) << entityClass;
  }
  ValueRef stored;
  EXPECT_FALSE(GXDaemonSettings::instance()->get("StatusBarIconStates", stored, -1));
  EXPECT_EQ(GXStatusBarIconManager::entityClassForClientType(9), 0);
  EXPECT_EQ(GXStatusBarIconManager::entityClassForClientType(5), 3);
  EXPECT_EQ(GXStatusBarIconManager::entityClassForClientType(6), 0);
}

TEST_F(StatusBarIconManagerTest, EmergencyRequestForcesActive) {
  make();
  for (auto notification : {GXLocationProvider_Type::kNotificationControlPlaneRequest,
                            GXLocationProvider_Type::kNotificationUserPlaneRequest}) {
    GXLocationProvider_Type::NotificationData data;
    data.active = true;
    in([&](GXStatusBarIconManager& m) { m.onGpsControllerNotification(notification, data); });
    EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
    data.active = false;
    in([&](GXStatusBarIconManager& m) { m.onGpsControllerNotification(notification, data); });
    EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  }
}

TEST_F(StatusBarIconManagerTest, OneShotUseHoldsActiveForTwoSeconds) {
  app("com.example.once", 1)->setEntry("LocationTimeStopped", Value::float64(now_));
  make();
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
  GXClientManager_Type::NotificationData data;
  data.name.bundleId = "com.example.once";
  in([&](GXStatusBarIconManager& m) { m.onClientNotification(GXClientManager_Type::kNotificationOneShotEvent, data); });
  now_ += 0.5;
  appStatus();
  EXPECT_EQ(state(), GXStatusBarIconManager::kActive);
  now_ += 2;
  in([](GXStatusBarIconManager& m) { m.onDelayTimer(); });
  EXPECT_EQ(state(), GXStatusBarIconManager::kInactive);
}

}  // namespace

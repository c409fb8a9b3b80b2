// The application monitor fed by real events from the platform stand-in
// (spooled payloads and system-wide notifications through the main run loop).
#include "geofixd/Daemon/Core/GXAppMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/apps/AppEvents.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using plat::Value;
using plat::ValueRef;
using N = GXAppMonitor_Type::Notification;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

struct Received {
  int32_t notification;
  int32_t pid;
  std::string bundleId;
  bool operator==(const Received& o) const {
    return notification == o.notification && pid == o.pid && bundleId == o.bundleId;
  }
};

void PrintTo(const Received& r, std::ostream* os) { *os << r.notification << "/" << r.pid << "/" << r.bundleId; }

class AppMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo_->sync([&] {
      monitor_ = new GXAppMonitor(silo_);
      client_ = std::make_unique<GXAppMonitor::Client>(monitor_, silo_, &AppMonitorTest::onNotification, this);
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      client_.reset();
      delete monitor_;
    });
  }
  static void onNotification(int32_t, const N& n, const GXAppMonitor_Type::NotificationData& d, void* context) {
    auto* self = static_cast<AppMonitorTest*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->received_.push_back({n, d.pid, d.bundleId});
  }
  void subscribe(std::initializer_list<N> notifications) {
    silo_->sync([&] {
      for (N n : notifications) client_->registerForNotification(n);
    });
    silo_->sync([] {});  // the registration is a later task in the silo
  }
  std::vector<Received> waitFor(size_t count) {
    plat::testing::runMainUntil([&] {
      std::lock_guard<std::mutex> guard(mutex_);
      return received_.size() >= count;
    });
    // Give stray extra deliveries a chance to show up.
    plat::RunLoop::main().runFor(std::chrono::milliseconds(50));
    silo_->sync([] {});
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
  }
  static ValueRef state(int raw, int pid, const std::string& id) {
    return Value::dictionary({{plat::apps::kStateKey, Value::int32(raw)},
                              {plat::apps::kProcessIdKey, Value::int32(pid)},
                              {plat::apps::kDisplayIdKey, Value::string(id)}});
  }

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXAppMonitorTestSilo");
  GXAppMonitor* monitor_ = nullptr;
  std::unique_ptr<GXAppMonitor::Client> client_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

TEST_F(AppMonitorTest, InstallAndRemovalEventsPublishEachIdentifierAndReportUnreadableOnes) {
  subscribe({GXAppMonitor_Type::kNotificationRegistered, GXAppMonitor_Type::kNotificationUnregistered});
  ValueRef ids = Value::array();
  ids->append(Value::string("com.example.a"));
  ids->append(Value::int32(5));  // unreadable: reported, the rest goes on
  ids->append(Value::string("com.example.c"));
  GXLogCapture log;
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kApplicationRegistered, Value::dictionary({{"bundleIDs", ids}})).ok());
  ValueRef gone = Value::array();
  gone->append(Value::string("com.example.a"));
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kApplicationUnregistered, Value::dictionary({{"bundleIDs", gone}})).ok());
  EXPECT_EQ(waitFor(3), (std::vector<Received>{{7, -1, "com.example.a"}, {7, -1, "com.example.c"},
                                               {8, -1, "com.example.a"}}));
  EXPECT_NE(log.text().find("cannot find bundle ID for 1\n"), std::string::npos);
}

TEST_F(AppMonitorTest, StateChangesMapRawStatesAndTrackTheForegroundApplication) {
  subscribe({GXAppMonitor_Type::kNotificationForegroundRunning, GXAppMonitor_Type::kNotificationTerminated,
             GXAppMonitor_Type::kNotificationBackgroundRunning, GXAppMonitor_Type::kNotificationForegroundRunningForSomeTime});
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification, state(8, 11, "com.example.a")).ok());
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification, state(64, 11, "com.example.a")).ok());  // unknown
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification, state(1, 12, "com.example.b")).ok());
  EXPECT_EQ(waitFor(2), (std::vector<Received>{{4, 11, "com.example.a"}, {1, 12, "com.example.b"}}));
  silo_->sync([&] {
    GXAppMonitor_Type::NotificationData foreground;
    EXPECT_TRUE(monitor_->getForegroundApp(foreground));
    EXPECT_EQ(foreground.bundleId, "com.example.a");  // B's end leaves A in front
    EXPECT_LT(monitor_->foregroundTimerFireTime(), GXTimer::kNever);
    // Background for A within the delay: no "some time" notification.
    monitor_->onApplicationStateChanged(state(4, 11, "com.example.a"));
    EXPECT_FALSE(monitor_->getForegroundApp(foreground));
    EXPECT_EQ(monitor_->foregroundTimerFireTime(), GXTimer::kNever);
    // A missing pid still publishes, with -1.
    monitor_->onApplicationStateChanged(Value::dictionary({{plat::apps::kStateKey, Value::int32(8)},
                                                           {plat::apps::kDisplayIdKey, Value::string("com.example.d")}}));
    monitor_->onForegroundTimer();
  });
  EXPECT_EQ(waitFor(5), (std::vector<Received>{{4, 11, "com.example.a"},
                                               {1, 12, "com.example.b"},
                                               {3, 11, "com.example.a"},
                                               {4, -1, "com.example.d"},
                                               {10, -1, "com.example.d"}}));
}

TEST_F(AppMonitorTest, RegistryQueries) {
  const std::string app = plat::paths::map("/Applications/Query.app");
  std::filesystem::create_directories(app);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*Value::dictionary({{"BundleIdentifier", Value::string("com.example.query")},
                                                      {"ApplicationType", Value::string("Internal")}}),
                                  plat::plist::Format::Binary, bytes));
  std::ofstream(app + "/Info.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(GXAppMonitor::getAppType("com.example.query"), GXAppMonitor_Type::kAppTypeInternal);
  {
    // No record: the lookup reports its failure, then the query its own.
    GXLogCapture log;
    EXPECT_EQ(GXAppMonitor::getAppType("com.example.none"), GXAppMonitor_Type::kAppTypeUnknown);
    const std::string text = log.text();
    const size_t lookup = text.find("no app proxy available for com.example.none\n");
    EXPECT_NE(lookup, std::string::npos);
    EXPECT_NE(text.find("no app type available for com.example.none\n", lookup), std::string::npos);
  }
  EXPECT_EQ(GXAppMonitor::getBundlePath("com.example.query"), app);
  EXPECT_FALSE(GXAppMonitor::getBundlePath("com.example.none"));
  ValueRef type = GXAppMonitor::copyInfoDictionaryValue("com.example.query", "ApplicationType");
  ASSERT_TRUE(type && type->is(plat::Kind::String));
  EXPECT_EQ(type->str(), "Internal");
  EXPECT_FALSE(GXAppMonitor::copyInfoDictionaryValue("com.example.query", "NoSuchKey"));
  EXPECT_FALSE(GXAppMonitor::copyInfoDictionaryValue("com.example.none", "ApplicationType"));
  std::vector<std::string> notInstalled{"stale"};
  std::vector<std::string> installed{"stale"};
  GXAppMonitor::partitionByInstallation({}, notInstalled, installed);
  EXPECT_TRUE(notInstalled.empty() && installed.empty());
  GXAppMonitor::partitionByInstallation({"com.example.none", "com.example.query"}, notInstalled, installed);
  EXPECT_EQ(installed, std::vector<std::string>{"com.example.query"});
  EXPECT_EQ(notInstalled, std::vector<std::string>{"com.example.none"});
  EXPECT_STREQ(GXAppMonitor_Type::appStateToString(11), "?");
}

}  // namespace

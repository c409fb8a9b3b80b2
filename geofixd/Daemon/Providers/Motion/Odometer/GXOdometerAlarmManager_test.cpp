// The odometer alarm manager in a silo of its own, fed readings the way its
// location and GPS handlers hand them over: targets passed and met exactly,
// fires in ascending target order on the fire queue, restarts that fail every
// alarm (a GPS reset, a batch whose first reading went back), rescheduling,
// invalidation racing a fire, and creation where the service is not enabled.
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarmManagerAdapter.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"

using ::testing::HasSubstr;

// The GPS controller is known by name and not supported, as in the daemon.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXOdometerAlarmManagerAdapter>("GXOdometerAlarmManagerAdapter");
}));

namespace {

using NotificationData = GXOdometerAlarmManager::NotificationData;

struct Fired {
  double target;
  int32_t code;  // 0 without an error
};

class GXOdometerAlarmManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXOdometerAlarmManagerTestSilo");
    silo->sync([&] { manager = std::make_unique<GXOdometerAlarmManager>(silo); });
  }
  void TearDown() override {
    silo->sync([&] { manager.reset(); });
  }

  std::shared_ptr<GXOdometerAlarm> alarm(double target) {
    auto made = std::make_shared<GXOdometerAlarm>(target, [this](const std::shared_ptr<GXOdometerAlarm>& a,
                                                                 const GXOdometerAlarm::Error* error) {
      // Never in the manager's silo.
      EXPECT_FALSE(silo->isInside());
      std::lock_guard<std::mutex> guard(lock);
      fired.push_back({a->distance(), error ? error->code : 0});
    });
    silo->sync([&] { manager->addAlarm(made); });
    return made;
  }
  // What has fired once every fire made so far has run.
  std::vector<Fired> fires() {
    std::promise<void> done;
    silo->sync([&] { manager->afterFires([&] { done.set_value(); }); });
    done.get_future().wait();
    std::lock_guard<std::mutex> guard(lock);
    return fired;
  }
  static NotificationData fix(double odometer) {
    NotificationData data;
    data.location.type = 1;
    data.locationPrivate.odometer = odometer;
    return data;
  }
  void reading(double odometer) {
    silo->sync([&] { manager->handleVodeduzuZata(fix(odometer)); });
  }
  double scheduledTarget() {
    double target = -1;
    silo->sync([&] {
      if (manager->currentlyScheduled()) target = manager->currentlyScheduled()->distance();
    });
    return target;
  }
  size_t pending() {
    size_t n = 0;
    silo->sync([&] { n = manager->pendingCount(); });
    return n;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXOdometerAlarmManager> manager;
  std::mutex lock;
  std::vector<Fired> fired;
};

TEST_F(GXOdometerAlarmManagerTest, AReadingPastATargetFiresItAndTheNextTargetIsScheduled) {
  alarm(200);
  alarm(100);
  EXPECT_EQ(scheduledTarget(), 100);
  reading(150);
  auto got = fires();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, 100);
  EXPECT_EQ(got[0].code, 0);
  EXPECT_EQ(pending(), 1u);
  EXPECT_EQ(scheduledTarget(), 200);
  // Exactly the target is not past it; the next higher reading is.
  reading(200);
  EXPECT_EQ(fires().size(), 1u);
  reading(200.5);
  got = fires();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].target, 200);
  EXPECT_EQ(scheduledTarget(), -1);  // nothing pending: the GPS client is let go
}

TEST_F(GXOdometerAlarmManagerTest, OneReadingPastManyTargetsFiresEachOnceInAscendingOrder) {
  std::vector<double> targets;
  for (int i = 1; i <= 40; ++i) targets.push_back(10.0 * i);
  std::shuffle(targets.begin(), targets.end(), std::mt19937(5));
  for (double t : targets) alarm(t);
  reading(250);
  auto got = fires();
  ASSERT_EQ(got.size(), 24u);  // 10 to 240
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].target, 10.0 * static_cast<double>(i + 1));
  reading(1000);
  got = fires();
  ASSERT_EQ(got.size(), 40u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const Fired& a, const Fired& b) { return a.target < b.target; }));
}

TEST_F(GXOdometerAlarmManagerTest, ARestartFailsEveryAlarmAndANewAlarmIsScheduledAfterIt) {
  struct Case {
    const char* name;
    std::function<void(GXOdometerAlarmManager&)> restart;
  };
  const Case cases[] = {
      {"a fix below the last reading", [](GXOdometerAlarmManager& m) { m.handleVodeduzuZata(fix(20)); }},
      {"a batch whose first reading went back, though its last went on",
       [](GXOdometerAlarmManager& m) {
         NotificationData data = fix(400);
         data.batchedLocations = std::make_shared<GXBatchedLocations>(2);
         data.batchedLocations->privateLocations()[0].odometer = 120;
         data.batchedLocations->privateLocations()[1].odometer = 400;
         m.handleVodeduzuZata(data);
       }},
      {"the GPS odometer at 0", [](GXOdometerAlarmManager& m) {
         NotificationData data;
         data.spareDouble = 0;
         m.handleOdometerData(data);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = fires().size();
    alarm(300);
    alarm(500);
    reading(150);
    GXLogCapture log;
    silo->sync([&] { c.restart(*manager); });
    auto got = fires();
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_EQ(got[before].target, 300);
    EXPECT_EQ(got[before].code, 11);
    EXPECT_EQ(got[before + 1].code, 11);
    EXPECT_EQ(pending(), 0u);
    double last = -1;
    silo->sync([&] { last = manager->lastOdometer(); });
    EXPECT_EQ(last, 0);
    // The GPS client keeps the old target until the next add.
    EXPECT_EQ(scheduledTarget(), 300);
    alarm(40);
    EXPECT_EQ(scheduledTarget(), 40);
    silo->sync([&] { manager->reset(); });  // clean slate for the next case
    fires();
    silo->sync([&] { manager->removeAlarm(nullptr); });
  }
}

TEST_F(GXOdometerAlarmManagerTest, ABatchWithoutCompanionRecordsCountsAsAFixWithoutAnOdometer) {
  alarm(100);
  reading(50);
  GXLogCapture log;
  NotificationData data = fix(500);
  GXClientLocation two[2];
  data.batchedLocations = std::make_shared<GXBatchedLocations>(two, 2);
  silo->sync([&] { manager->handleVodeduzuZata(data); });
  silo->sync([&] { manager->handleVodeduzuZata(fix(-1)); });
  EXPECT_TRUE(fires().empty());
  EXPECT_EQ(pending(), 1u);
  EXPECT_THAT(log.text(), HasSubstr("BATCH: Received a location (GPS) without an odometer while odometer alarm was set"));
}

TEST_F(GXOdometerAlarmManagerTest, AnAlarmInvalidatedBeforeItsFireRunsNeverCallsItsHandler) {
  // Hold the fire queue so that the fire is made but has not run.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  silo->sync([&] { manager->afterFires([released] { released.wait(); }); });
  auto quiet = alarm(100);
  auto heard = alarm(110);
  reading(120);
  EXPECT_EQ(pending(), 0u);
  quiet->invalidate();
  release.set_value();
  auto got = fires();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, 110);
}

TEST(GXOdometerAlarmTest, CreateAnswersNoneWhereTheManagerIsNotEnabled) {
  // The default device's row has no odometer: no silo, no service.
  ASSERT_FALSE(GXServiceVendor::isServiceEnabled("GXOdometerAlarmManager"));
  bool called = false;
  EXPECT_EQ(GXOdometerAlarm::create(100, [&](const auto&, const auto*) { called = true; }), nullptr);
  EXPECT_FALSE(called);
}

}  // namespace

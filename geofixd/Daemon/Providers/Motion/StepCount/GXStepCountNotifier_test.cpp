// The step-count service over the emulation's step counting
// (GXStepCountEmulator) and the step-count history on the real file: rules
// from the settings, stored records published to a listener, the last one to
// a late listener, rowing, reset and shutdown.
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXStepCountEmulator.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/clock/ManualClock.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::testing::eventually;
namespace Type = GXStepCountNotifier_Type;
namespace Mediator = GXMotionStateMediator_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
// The odometer service is known but not offered here: the fusion's GPS
// source registers nothing and every report keeps the pedometer's distance.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  if (!GXIntersiloServiceClass::classNamed(GXOdometerNotifier_Type::kServiceName)) {
    static GXIntersiloServiceClass cls;  // the registry keeps its address
    cls.name = GXOdometerNotifier_Type::kServiceName;
    GXIntersiloServiceClass::registerClass(cls);
  }
}));

constexpr const char* kKeys[] = {"StepCountingDisableAggregation", "StepCountingDisableExpiration",
                                 "StepCountingEmulationTimeRate", "StepCountingAggregateTimerInterval"};

class StepCountNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    silo = GXDispatchSilo::create("GXStepCountNotifierTestSilo");
  }
  void TearDown() override {
    silo->sync([&] { client.reset(); });
    silo->sync([&] { notifier.reset(); });
    GXMotionCore::runSync([] {});
    steps.reset();
    for (const char* key : kKeys) GXMotionCore::getSettings()->remove(key, -1);
  }
  void make() {
    steps = std::make_unique<GXStepCountEmulator>();
    silo->sync([&] {
      notifier = std::make_unique<GXStepCountNotifier>(silo, steps.get());
      notifier->recorderDb()->deleteAllRecords();
      notifier->recorderDb()->forgetLastCount();
    });
  }
  // One report of the emulation, `seconds` on the sample clock; the wall
  // clock moves on 2.56 s first so that each report starts later.
  void report(uint32_t count, double seconds, uint32_t floorsUp = 0) {
    clock.advance(2.56);
    steps->pushStepCountEntry(count, floorsUp, 0, 0.7, seconds, 0.8, 1.8, seconds * 1e6);
    settle();
  }
  void settle() {
    GXMotionCore::runSync([] {});
    for (int i = 0; i < 3; ++i) silo->sync([] {});
  }
  void listen() {
    silo->sync([&] {
      client = std::make_unique<Type::Client>(
          notifier.get(), silo,
          [](int32_t, const Type::Notification&, const Type::NotificationData& data, void* context) {
            auto* self = static_cast<StepCountNotifierTest*>(context);
            std::lock_guard<std::mutex> guard(self->lock);
            self->published.push_back(data.entry);
          },
          this);
      client->registerForNotification(Type::kNotificationStepCountUpdate);
    });
    settle();
  }
  std::vector<GXStepCountEntry> received() {
    std::lock_guard<std::mutex> guard(lock);
    return published;
  }
  bool receivedCount(size_t n) {
    return eventually([&] { return received().size() >= n; });
  }
  void override(int32_t action, int32_t type) {
    Mediator::NotificationData data;
    data.motionOverride.overrideAction = action;
    data.motionOverride.activity = GXMotionActivity::getInit();
    data.motionOverride.activity.type = type;
    silo->sync([&] {
      notifier->onMotionStateMediatorNotification(0, Mediator::kNotificationActivityOverride, data);
    });
  }

  plat::ManualClock clock;
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXStepCountEmulator> steps;
  std::unique_ptr<GXStepCountNotifier> notifier;
  std::unique_ptr<Type::Client> client;
  std::mutex lock;
  std::vector<GXStepCountEntry> published;
};

TEST_F(StepCountNotifierTest, RulesFollowTheSettings) {
  struct Case {
    const char* name;
    double rate;  // 0: key absent
    bool disableAggregation;
    bool disableExpiration;
    GXAggregationRules rules;
    bool timer;
  };
  const Case cases[] = {
      {"defaults", 0, false, false, {{0, 0}, {129600, 60}, {259200, 300}, {604800, DBL_MAX}}, true},
      {"rate 10", 10, false, false, {{0, 0}, {12960, 6}, {25920, 30}, {60480, DBL_MAX}}, true},
      {"rate 0.5 keeps the normal values", 0.5, false, false,
       {{0, 0}, {129600, 60}, {259200, 300}, {604800, DBL_MAX}}, true},
      {"no expiration", 0, false, true, {{0, 0}, {129600, 60}, {259200, 300}}, true},
      {"aggregation off, expiration on", 0, true, false, {{0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = GXMotionCore::getSettings();
    if (c.rate > 0) settings->set("StepCountingEmulationTimeRate", c.rate);
    settings->set("StepCountingDisableAggregation", c.disableAggregation);
    settings->set("StepCountingDisableExpiration", c.disableExpiration);
    make();
    silo->sync([&] {
      const GXAggregationRules& rules = notifier->aggregator().rules();
      ASSERT_EQ(rules.size(), c.rules.size());
      for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_DOUBLE_EQ(rules[i].timeFromCurrentS, c.rules[i].timeFromCurrentS) << i;
        EXPECT_DOUBLE_EQ(rules[i].minimumIntervalS, c.rules[i].minimumIntervalS) << i;
      }
      EXPECT_EQ(notifier->hasAggregateTimer(), c.timer);
      if (c.timer) {
        EXPECT_DOUBLE_EQ(notifier->aggregateTimerInterval(), 86400);
      }
    });
    silo->sync([&] { notifier.reset(); });
    for (const char* key : kKeys) settings->remove(key, -1);
  }
}

TEST_F(StepCountNotifierTest, StoredRecordsArePublishedAndTheLastGoesToANewListener) {
  make();
  listen();
  report(100, 10);  // nothing stored yet: a new listener receives nothing
  ASSERT_TRUE(receivedCount(1));
  report(105, 12.56, 1);
  report(112, 15.12, 3);
  ASSERT_TRUE(receivedCount(3));
  const std::vector<GXStepCountEntry> got = received();
  ASSERT_EQ(got.size(), 3u);
  // Counts from the empty history's 0 on; the first report is only the
  // estimator's reference, the next ones carry their strides.
  EXPECT_EQ(got[0].count, 0u);
  EXPECT_EQ(got[1].count, 5u);
  EXPECT_EQ(got[2].count, 12u);
  EXPECT_DOUBLE_EQ(got[2].rawDistance, 12 * 0.7);
  EXPECT_DOUBLE_EQ(got[2].distance, 12 * 0.7);  // k = 1 until calibrated
  // Floors count from the first stored floors on (the history's offsets).
  EXPECT_EQ(got[2].floorsAscended, 2u);
  EXPECT_LT(got[1].recordId, got[2].recordId);
  ASSERT_TRUE(got[2].sourceId);
  silo->sync([&] {
    EXPECT_EQ(notifier->lastEntry().recordId, got[2].recordId);
    ASSERT_TRUE(notifier->getDatabaseUUID());
    EXPECT_EQ(*notifier->getDatabaseUUID(), *got[2].sourceId);
    const ALActivityLog log = GXStepCountNotifier::activityLogRecord(got[2]);
    EXPECT_EQ(log.timestamp(), got[2].startTime);
    ASSERT_TRUE(log.stepCountData());
    EXPECT_EQ(log.stepCountData()->count(), 12u);
    EXPECT_DOUBLE_EQ(log.stepCountData()->distance(), got[2].distance);
  });

  // A listener that comes now receives the last record at once.
  silo->sync([&] { client.reset(); });
  { std::lock_guard<std::mutex> guard(lock); published.clear(); }
  listen();
  ASSERT_TRUE(receivedCount(1));
  EXPECT_EQ(received().front().recordId, got[2].recordId);
}

TEST_F(StepCountNotifierTest, NoRecordBeforeTheFirstPublication) {
  make();
  listen();
  settle();
  EXPECT_TRUE(received().empty());
  silo->sync([&] { EXPECT_DOUBLE_EQ(notifier->lastEntry().timestamp, -1.0); });
}

TEST_F(StepCountNotifierTest, RowingDropsReportsAndTheCountGoesOn) {
  make();
  listen();
  report(100, 10);
  report(110, 12.56);
  ASSERT_TRUE(receivedCount(2));
  override(1, GXStepCountNotifier::kTypeRowing);
  silo->sync([&] { EXPECT_TRUE(notifier->suspendedForSession()); });
  report(160, 15.12);  // rowing: dropped
  report(200, 17.68);
  settle();
  EXPECT_EQ(received().size(), 2u);
  override(0, GXMotionActivity::kTypeWalking);
  silo->sync([&] {
    EXPECT_FALSE(notifier->suspendedForSession());
    EXPECT_EQ(notifier->overrideActivityType(), 0);
  });
  report(205, 20.24);
  report(215, 22.8);
  // Walking reports wait for the GPS until its time-out: later ones let them go.
  report(220, 25.36);
  report(225, 27.92);
  ASSERT_TRUE(receivedCount(4));
  const std::vector<GXStepCountEntry> got = received();
  // The 90 steps taken while rowing never reach the history.
  EXPECT_EQ(got[2].count, 10u);
  EXPECT_EQ(got[3].count, 20u);
}

TEST_F(StepCountNotifierTest, ResetRestartsTheHistoryAtZero) {
  make();
  listen();
  report(100, 10);
  report(140, 12.56, 2);
  ASSERT_TRUE(receivedCount(2));
  silo->sync([&] { notifier->reset(); });
  silo->sync([&] { EXPECT_EQ(notifier->recorderDb()->getRecordCount(), 0); });
  report(150, 15.12, 3);
  report(160, 17.68, 3);
  // Walking reports wait for the GPS until its time-out: later ones let them go.
  report(165, 20.24, 3);
  report(170, 22.8, 3);
  ASSERT_TRUE(receivedCount(4));
  const std::vector<GXStepCountEntry> got = received();
  EXPECT_EQ(got[2].count, 0u);
  EXPECT_DOUBLE_EQ(got[2].distance, 0);
  EXPECT_EQ(got[2].floorsAscended, 0u);
  EXPECT_DOUBLE_EQ(got[2].activeTime, 0);
  EXPECT_EQ(got[3].count, 10u);
}

TEST_F(StepCountNotifierTest, AfterShutdownNothingIsPublishedButQueriesWork) {
  make();
  listen();
  report(100, 10);
  report(120, 12.56);
  ASSERT_TRUE(receivedCount(2));
  silo->sync([&] { notifier->shutdown(); });
  report(130, 15.12);
  settle();
  EXPECT_EQ(received().size(), 2u);
  silo->sync([&] {
    double start = 0, end = GXCommonGetCurrentReferenceTime() + 1;
    const GXStepDistance d = notifier->query(start, end);
    EXPECT_EQ(d.steps, 20);
    EXPECT_GT(start, 0);  // raised to the oldest record
    std::vector<GXStepCountEntry> since;
    GXStepCountEntry known = received()[0];
    EXPECT_EQ(notifier->queryStepCountSince(known, since), kMVErrorSuccess);
    EXPECT_EQ(since.size(), 2u);
  });
  // Once the service is gone the installed handler finds no one.
  silo->sync([&] { notifier.reset(); });
  report(140, 17.68);
}

}  // namespace

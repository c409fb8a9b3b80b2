/*
 * Checks proactive transfer and GPS time handling against a GPS controller that only records
 * registrations, mostly on a clock moved by hand. A test sets the device capability and the
 * baseband state before it builds the manager, since construction may already start a transfer.
 * Registrations travel from the manager's silo to the controller's, so their count is awaited
 * where it should change. The controller and the last sent GPS times live as long as the process
 * and are shared by the tests.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Utilities/GXTimeManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/timeservice/TimeService.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
}));

// The GPS controller of the test: it only records who asks it for location.
class TestGpsController : public GXLocationProvider {
 public:
  TestGpsController(std::shared_ptr<GXSilo> silo) : GXLocationProvider("gps", std::move(silo)) {}
  void shutdown() override {}
  // Copies the registrations under the provider's lock. With no entry for location the list is
  // empty, and the lookup does not create one.
  std::vector<GXLocationProvider_Type::RegInfo> locationClients() {
    GXMutexGuard guard(fMutex);
    std::vector<GXLocationProvider_Type::RegInfo> out;
    auto it = fNotifications.find(GXLocationProvider_Type::kNotificationLocation);
    if (it != fNotifications.end())
      for (const auto& [client, info] : it->second.registrations) out.push_back(info);
    return out;
  }
};

// The tests share its one silo and one controller, so a registration left open would show in the
// next test's counts.
class TestGpsControllerAdapter : public GXLocationProviderAdapter {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("TestGpsControllerSilo"));
    return silo;
  }
  // Null until beginService first runs; returned by reference so that beginService can fill it in.
  static TestGpsController*& instance() {
    static TestGpsController* controller = nullptr;
    return controller;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXLocationProviderProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    if (instance() == nullptr) instance() = new TestGpsController(silo());
    setAdaptedNotifier(instance());
  }
};

class GXTimeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Vended under the controller's name; registered now, after the
    // library's own entry for it.
    GXIntersiloServiceClass::registerClass(GXIntersiloServiceClass::of<TestGpsControllerAdapter>("GXGpsControllerAdapter"));
    // Tests compare exact numbers of submissions and marks, so each must start from none.
    plat::timeservice::clearRecordsForTesting();
  }
  void TearDown() override {
    // The destructor touches state that belongs to the silo, so it runs there. A test that never
    // called make has nothing to destroy.
    if (manager) silo->sync([&] { manager.reset(); });
  }
  // Without timeSync the key is absent rather than false. The caches are dropped so that the next
  // query sees the new file; call this before make.
  void device(bool timeSync) {
    plat::ValueRef info = plat::Value::dictionary();
    if (timeSync) info->setEntry("BasebandAPTimeSync", plat::Value::boolean(true));
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, info));
    GXPlatformInfo::resetCachesForTesting();
  }
  // Changes the state without posting, so a test calls updateBBTimeActive itself or posts the
  // notification.
  void basebandTimeActive(bool active) {
    ASSERT_TRUE(plat::SystemNotificationCenter::shared().setState(plat::timeservice::kBasebandTimeActiveNotification,
                                                                  active ? 1 : 0));
  }
  void make() {
    silo->sync([&] { manager = std::make_unique<GXTimeManager>(silo); });
  }
  void in(const std::function<void(GXTimeManager&)>& f) {
    silo->sync([&] { f(*manager); });
  }
  // Read in the controller's silo, which also makes it.
  static size_t gpsClients() {
    size_t n = 0;
    TestGpsControllerAdapter::getSilo()->sync([&] {
      // Before the service has begun there is no controller, which counts as no clients.
      if (TestGpsController* gps = TestGpsControllerAdapter::instance()) n = gps->locationClients().size();
    });
    return n;
  }
  // Polls, because the controller's silo may handle a registration after the manager's call has
  // returned.
  static bool gpsClientsBecome(size_t n) {
    return plat::testing::eventually([n] { return gpsClients() == n; });
  }

  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTimeManagerTestSilo");
  std::unique_ptr<GXTimeManager> manager;
};

// Walks one cycle from t0: registration until 7 s, a stop at 100 s, a deferred restart at 200 s,
// and the retry at 1200 s. The stop must not erase the last attempt, or the restart would register
// at once.
TEST_F(GXTimeManagerTest, ProactiveTransferRegistersForSevenSecondsAndRetriesEveryTwentyMinutes) {
  plat::ManualClock clock;
  device(true);
  basebandTimeActive(true);
  GXLogCapture log;
  make();  // active at construction: runs at once
  // Equals the time of the attempt, because the manual clock stands still in between.
  const double t0 = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(gpsClientsBecome(1));
  TestGpsController* gps = TestGpsControllerAdapter::instance();
  TestGpsControllerAdapter::getSilo()->sync([&] {
    auto info = gps->locationClients().at(0);
    EXPECT_EQ(info.operatingMode, 10);
    EXPECT_EQ(info.desiredAccuracy, -1);
    EXPECT_TRUE(info.clientKey.empty());
  });
  in([&](GXTimeManager& m) {
    EXPECT_EQ(m.lastBBTimeActiveAttempt(), t0);
    EXPECT_EQ(m.bbRetryFireDate(), t0 + 1200);
    EXPECT_EQ(m.bbRetryEarlyFireProportion(), 0.75);
  });
  // Just short of the 7 s limit, to show that the registration is not ended early.
  clock.advance(6.9);
  EXPECT_EQ(gpsClients(), 1u);
  clock.advance(0.1);
  ASSERT_TRUE(gpsClientsBecome(0));

  // Inactive at 100, active again at 200: deferred until 1200, not before 900.
  clock.advance(93);
  basebandTimeActive(false);
  in([](GXTimeManager& m) {
    m.updateBBTimeActive();
    EXPECT_FALSE(m.hasBBRetryTimer());
  });
  clock.advance(100);
  basebandTimeActive(true);
  in([&](GXTimeManager& m) {
    m.updateBBTimeActive();
    EXPECT_TRUE(m.hasBBRetryTimer());
    EXPECT_EQ(m.bbRetryFireDate(), t0 + 1200);
    // At 200 s, 700 s are left to the 900 s minimum and 1000 s to the retry.
    EXPECT_DOUBLE_EQ(m.bbRetryEarlyFireProportion(), 700.0 / 1000.0);
    m.startBBTimeActive();  // the timer exists: nothing happens
    EXPECT_EQ(m.lastBBTimeActiveAttempt(), t0);
  });
  EXPECT_EQ(gpsClients(), 0u);
  // 200 + 999.9 leaves the clock 0.1 s short of the retry.
  clock.advance(999.9);
  EXPECT_EQ(gpsClients(), 0u);
  clock.advance(0.1);  // t0 + 1200: the retry runs
  ASSERT_TRUE(gpsClientsBecome(1));
  in([&](GXTimeManager& m) { EXPECT_EQ(m.lastBBTimeActiveAttempt(), t0 + 1200); });
  clock.advance(7);
  ASSERT_TRUE(gpsClientsBecome(0));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Starting proactive time"));
  EXPECT_THAT(text, HasSubstr("Pausing proactive time"));
  EXPECT_THAT(text, HasSubstr("Stopping proactive time"));
  // Uses the log call's %f format, so the digits of t0 match.
  char deferred[160];
  std::snprintf(deferred, sizeof deferred, "last attempt was at %f, which is less than minimum interval 900.000000 ago",
                t0);
  EXPECT_THAT(text, HasSubstr(deferred));
  EXPECT_THAT(text, HasSubstr("Resuming proactive time"));
}

TEST_F(GXTimeManagerTest, AClockMovedBackDefersOrRunsByHowFar) {
  plat::ManualClock clock;
  device(true);
  // Inactive, so make starts nothing and the calls below control each step.
  basebandTimeActive(false);
  make();
  const double now = GXCommonGetCurrentReferenceTime();
  in([&](GXTimeManager& m) {
    m.startBBTimeActive();  // creates the GPS client and runs
    m.stopBBTimeActive();
    // 1000 s ahead is under the 1800 s limit, so the job is deferred. The retry falls at 1000 +
    // 1200 = 2200 s from now, and the earliest firing at 1000 + 900 = 1900 s.
    m.setLastBBTimeActiveAttemptForTesting(now + 1000);
    m.startBBTimeActive();
    EXPECT_EQ(m.lastBBTimeActiveAttempt(), now + 1000) << "deferred";
    EXPECT_EQ(m.bbRetryFireDate(), now + 2200);
    EXPECT_DOUBLE_EQ(m.bbRetryEarlyFireProportion(), 1900.0 / 2200.0);
    m.stopBBTimeActive();
    // 2000 s ahead passes the limit, so the job runs and records the present time as the last
    // attempt.
    m.setLastBBTimeActiveAttemptForTesting(now + 2000);
    m.startBBTimeActive();
    EXPECT_EQ(m.lastBBTimeActiveAttempt(), now) << "ran at once";
    m.shutdown();
    EXPECT_FALSE(m.hasBBRetryTimer());
  });
  // Both runs registered through the same client, which counts once.
  ASSERT_TRUE(gpsClientsBecome(1));
  clock.advance(7);
  EXPECT_TRUE(gpsClientsBecome(0)) << "a registration still ends after shutdown";
}

// The observer is called on the main run loop, so the test keeps that loop turning until the retry
// timer appears.
TEST_F(GXTimeManagerTest, TheTimeServicesNotificationStartsTransfer) {
  device(true);
  basebandTimeActive(false);
  make();
  EXPECT_EQ(gpsClients(), 0u);
  // The state is set before the post, because the observer's handler reads it and would otherwise
  // find it inactive.
  basebandTimeActive(true);
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(plat::timeservice::kBasebandTimeActiveNotification));
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool armed = false;
    silo->sync([&] { armed = manager->hasBBRetryTimer(); });
    return armed;
  }));
  EXPECT_TRUE(gpsClientsBecome(1));
}

TEST_F(GXTimeManagerTest, WithoutTheCapabilityNothingStartsOrLogs) {
  plat::ManualClock clock;
  device(false);
  basebandTimeActive(true);
  GXLogCapture log;
  make();
  in([](GXTimeManager& m) {
    // A direct call gets past the state check, so only the missing capability can stop the start.
    m.startBBTimeActive();
    EXPECT_FALSE(m.hasBBRetryTimer());
  });
  // The constructor's line about the setting is still logged, but it does not contain this phrase.
  EXPECT_THAT(log.text(), Not(HasSubstr("proactive time")));
}

TEST_F(GXTimeManagerTest, GpsTimesReachTheTimeServiceSixHundredSecondsApart) {
  plat::ManualClock clock;
  device(false);
  make();
  const uint64_t base = 1700000000000ULL;  // milliseconds since 1970
  in([&](GXTimeManager& m) {
    // The first time is compared with the initial 0 and lies far more than 600 s from it, so it is
    // sent.
    m.setGpsTime(base);
    m.setGpsTime(base + 600000);      // 600 s: not sent
    m.setGpsTime(base - 601000);      // 601 s before the last sent: sent
  });
  std::vector<plat::timeservice::Submission> sent = plat::timeservice::submissions();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_DOUBLE_EQ(sent[0].time, 1700000000.0 - 978307200.0);
  EXPECT_DOUBLE_EQ(sent[1].time, 1700000000.0 - 978307200.0 - 601);
  EXPECT_EQ(sent[0].uncertainty, 0.1);

  // GPS week and milliseconds: kept, extrapolated on the monotonic clock.
  in([&](GXTimeManager& m) {
    // With send false the time is kept but adds no submission to the counts below.
    m.setGpsTimeInternal(2300, 1000, false);
    const double at = GXTimeManager::getCurrentMachTime();
    int32_t week = 0, ms = 0;
    // Two whole weeks lead to 2302, and 1.25 s adds 1250 ms to the kept 1000.
    m.getGpsTime(at + 2 * 604800 + 1.25, week, ms);
    EXPECT_EQ(week, 2302);
    EXPECT_EQ(ms, 2250);
    EXPECT_EQ(m.getGpsMillisecondOfSecond(at + 0.5), 500);
    // Late in a week, the time carried forward rolls into the next week.
    m.setGpsTimeInternal(2300, 604000000, false);
    const double late = GXTimeManager::getCurrentMachTime();
    // 604000000 + 1000000 ms is 605000000, which is 200000 past the week's 604800000.
    m.getGpsTime(late + 1000, week, ms);
    EXPECT_EQ(week, 2301);
    EXPECT_EQ(ms, 200000);
    m.setGpsTime(2300, 1000);  // sent through its own entry point
    // Exactly 600 s after the time just sent, so it is dropped and the total stays at three.
    m.setGpsTime(2300, 1000 + 600000);
  });
  EXPECT_EQ(plat::timeservice::submissions().size(), 3u);

  // The week and milliseconds are signed: a millisecond before the week's
  // start is that, not 49.7 days after it.
  in([](GXTimeManager& m) {
    m.setGpsTime(2400, -1000);
    m.setGpsTime(2410, 0);
    m.setGpsTime(2410, -1);  // 1 ms from the last sent: not sent
  });
  sent = plat::timeservice::submissions();
  ASSERT_EQ(sent.size(), 5u);
  // The fourth submission: -1000 ms lies one second before the start of week 2400.
  EXPECT_DOUBLE_EQ(sent[3].time, GXCommonAbsoluteTimeFromGpsWeek(2400, 0) - 1.0);
  EXPECT_DOUBLE_EQ(sent[4].time, GXCommonAbsoluteTimeFromGpsWeek(2410, 0));

  plat::timeservice::fixReferenceTimeForTesting(std::nullopt);
  in([](GXTimeManager& m) {
    double t = 0;
    EXPECT_FALSE(m.getReferenceTime(t));
    m.syncGpsTimeFromReferenceTime();  // falls back to the current time
    m.setReferenceUnreliable();
  });
  plat::timeservice::fixReferenceTimeForTesting(plat::timeservice::Reference{5000.0, 0.25});
  in([](GXTimeManager& m) {
    double t = 0, u = 0;
    EXPECT_TRUE(m.getReferenceTime(t, u));
    EXPECT_EQ(t, 5000.0);
    EXPECT_EQ(u, 0.25);
  });
  // TearDown does not undo the fixed reference time, so the test does it here.
  plat::timeservice::unfixReferenceTimeForTesting();
  EXPECT_EQ(plat::timeservice::unreliableMarks(), 1);
}

}  // namespace

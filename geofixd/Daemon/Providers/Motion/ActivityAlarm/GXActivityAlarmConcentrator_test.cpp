#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/powerlog/PowerLog.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kNotArmed = 1.7976931348623157e308;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The concentrator over a real software coprocessor, both on the motion
// thread as in the daemon; firings are delivered in a silo of their own.
class ConcentratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXActivityAlarmConcentratorTestSilo");
    GXMotionCore::runSync([&] {
      coprocessor = std::make_unique<GXQuilletAlarmEmulator>();
      concentrator = std::make_unique<GXActivityAlarmConcentrator>(*coprocessor);
    });
  }
  void TearDown() override {
    GXMotionCore::runSync([&] {
      alarms.clear();
      concentrator.reset();
      coprocessor.reset();
    });
    silo->sync([] {});
  }

  // On the motion thread.
  std::shared_ptr<MVActivityAlarm> add(uint32_t trigger, double duration) {
    std::shared_ptr<MVActivityAlarm> alarm;
    GXMotionCore::runSync([&] {
      alarm = MVActivityAlarm::create(trigger, duration, silo,
                                      [this](MVActivityAlarm& a, const char* error) {
                                        std::lock_guard<std::mutex> guard(firedLock);
                                        fired.push_back(&a);
                                        errors.push_back(error ? error : "ok");
                                      },
                                      concentrator.get());
    });
    if (alarm) alarms.push_back(alarm);
    return alarm;
  }
  double report(uint32_t trigger, double elapsed, bool wake = false) {
    double next = 0;
    GXMotionCore::runSync([&] { next = concentrator->alarmHandler(trigger, elapsed, wake); });
    silo->sync([] {});  // the firings' deliveries have run
    return next;
  }
  double armed(uint32_t trigger) {
    double d = 0;
    GXMotionCore::runSync([&] { d = coprocessor->durations()[trigger]; });
    return d;
  }
  std::vector<MVActivityAlarm*> firedAlarms() {
    std::lock_guard<std::mutex> guard(firedLock);
    return fired;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXQuilletAlarmEmulator> coprocessor;
  std::unique_ptr<GXActivityAlarmConcentrator> concentrator;
  std::vector<std::shared_ptr<MVActivityAlarm>> alarms;
  std::mutex firedLock;
  std::vector<MVActivityAlarm*> fired;
  std::vector<std::string> errors;
};

TEST_F(ConcentratorTest, TheShortestAlarmArmsTheTriggerOnceAndAReportFiresWhatIsReached) {
  plat::ManualClock clock;
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", true));
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  GXLogCapture log;
  auto sixty = add(0, 60);
  auto hundredTwenty = add(0, 120);
  EXPECT_EQ(armed(0), 60);

  EXPECT_EQ(report(0, 90), 120);
  EXPECT_EQ(firedAlarms(), std::vector<MVActivityAlarm*>{sixty.get()});
  EXPECT_EQ(errors, std::vector<std::string>{"ok"});
  EXPECT_FALSE(sixty->isValid());
  EXPECT_TRUE(hundredTwenty->isValid());
  GXMotionCore::runSync([&] { EXPECT_EQ(concentrator->alarmCount(0), 1u); });

  // Invalidating the fired alarm leaves the concentrator alone.
  sixty->invalidate();
  const std::string text = log.text();
  EXPECT_EQ(occurrences(text, "trigger,0,duration,"), 1u) << text;  // armed once, with 60
  EXPECT_THAT(text, HasSubstr("trigger,0,duration,60.000000"));
  EXPECT_THAT(text, Not(HasSubstr("Removing an alarm which has not been added.")));
  GXMotionCore::runSync([&] { EXPECT_EQ(concentrator->alarmCount(0), 1u); });

  std::vector<std::string> actions;
  for (const auto& e : plat::powerlog::registeredEvents()) {
    ASSERT_EQ(e.name, "geofixd");
    ASSERT_TRUE(e.payload->entry("Action"));
    actions.push_back(e.payload->entry("Action")->str());
    EXPECT_EQ(e.payload->entry("BundleID")->str(), "<geofixd internal>");
    EXPECT_EQ(e.payload->entry("Executable")->str(), "<geofixd internal>");
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"Add", "Add", "Fire"}));
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", false));
  GXWattlogInit();
}

TEST_F(ConcentratorTest, EqualDurationsBothStayAndFireInAddressOrderAtExactlyTheirDuration) {
  GXLogCapture log;
  auto a = add(3, 30);
  auto b = add(3, 30);
  auto later = add(3, 45);
  EXPECT_EQ(armed(3), 30);
  EXPECT_EQ(occurrences(log.text(), "trigger,3,duration,"), 1u);  // equal or longer: the coprocessor hears nothing

  EXPECT_EQ(report(3, 30), 45);
  std::vector<MVActivityAlarm*> expected{a.get(), b.get()};
  std::sort(expected.begin(), expected.end(), std::less<MVActivityAlarm*>());
  EXPECT_EQ(firedAlarms(), expected);
  EXPECT_TRUE(later->isValid());
}

TEST_F(ConcentratorTest, RemovingReArmsOnlyForTheShortestAndClearsWithTheLast) {
  auto shortest = add(4, 10);
  auto middle = add(4, 20);
  auto longest = add(4, 30);
  GXLogCapture log;
  middle->invalidate();  // not the shortest: nothing told
  EXPECT_EQ(armed(4), 10);
  shortest->invalidate();  // re-armed with the next
  EXPECT_EQ(armed(4), 30);
  longest->invalidate();  // the last: cleared
  EXPECT_EQ(armed(4), kNotArmed);
  shortest->invalidate();  // a second time: nothing
  const std::string text = log.text();
  EXPECT_EQ(occurrences(text, "trigger,4,duration,"), 1u) << text;
  EXPECT_THAT(text, HasSubstr("trigger,4,duration,30.000000"));
  EXPECT_EQ(occurrences(text, "trigger,4\n"), 1u) << text;
  EXPECT_THAT(text, Not(HasSubstr("Removing an alarm")));
  GXMotionCore::runSync([&] { EXPECT_EQ(concentrator->alarmCount(4), 0u); });
}

TEST_F(ConcentratorTest, ReportsThatFireNothing) {
  auto alarm = add(1, 100);
  GXLogCapture log;
  const struct {
    uint32_t trigger;
    double elapsed;
  } cases[] = {{1, 99.9}, {2, 1000}, {13, 1000}, {0xffffffffu, 1000}};
  for (const auto& c : cases) EXPECT_EQ(report(c.trigger, c.elapsed), c.trigger == 1 ? 100 : -1) << c.trigger;
  EXPECT_TRUE(firedAlarms().empty());
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Invalid trigger.trigger,13"));
  EXPECT_THAT(text, HasSubstr("Invalid trigger.trigger,4294967295"));
}

TEST_F(ConcentratorTest, AWakeReportLogsWakeAndFiresAlike) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", true));
  GXWattlogInit();
  auto alarm = add(2, 5);
  plat::powerlog::clearForTesting();
  EXPECT_EQ(report(2, 6, /*wake=*/true), -1);
  EXPECT_EQ(firedAlarms(), std::vector<MVActivityAlarm*>{alarm.get()});
  const auto events = plat::powerlog::registeredEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload->entry("Action")->str(), "Wake");
  double duration = 0;
  int32_t trigger = -1;
  ASSERT_TRUE(events[0].payload->entry("AlarmDuration")->numberAs(duration));
  ASSERT_TRUE(events[0].payload->entry("AlarmTrigger")->numberAs(trigger));
  EXPECT_EQ(duration, 5);
  EXPECT_EQ(trigger, 2);
  // A trigger emptied by a firing is not cleared: the coprocessor spent it.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", false));
  GXWattlogInit();
}

TEST_F(ConcentratorTest, AnAlarmFiresOnceAndIsNeverReArmed) {
  auto alarm = add(0, 10);
  EXPECT_EQ(report(0, 20), -1);
  EXPECT_EQ(report(0, 40), -1);
  GXMotionCore::runSync([&] { alarm->fire(); });
  silo->sync([] {});
  EXPECT_EQ(firedAlarms().size(), 1u);
}

TEST_F(ConcentratorTest, TriggerThirteenMakesNoAlarm) {
  GXLogCapture log;
  EXPECT_EQ(add(13, 10), nullptr);
  GXMotionCore::runSync([&] {
    EXPECT_EQ(MVActivityAlarm::createForClient(13, 10, silo, "com.example", "/bin/example", nullptr,
                                               concentrator.get()),
              nullptr);
    EXPECT_EQ(MVActivityAlarm::createOnRunLoop(13, 10, GXMotionCore::getRunLoop(), nullptr, concentrator.get()),
              nullptr);
  });
  EXPECT_THAT(log.text(), Not(HasSubstr("trigger,13")));
}

TEST_F(ConcentratorTest, InfoListsAlarmsByTriggerThenDuration) {
  add(5, 50);
  add(2, 20);
  add(5, 10);
  std::shared_ptr<MVActivityAlarm> client;
  GXMotionCore::runSync([&] {
    client = MVActivityAlarm::createForClient(2, 5, silo, "com.example.app", "/usr/bin/app", nullptr,
                                              concentrator.get());
  });
  alarms.push_back(client);
  plat::ValueRef info;
  GXMotionCore::runSync([&] { info = concentrator->copyAlarmInfo(); });
  ASSERT_TRUE(info);
  ASSERT_EQ(info->size(), 4u);
  std::vector<std::pair<int32_t, double>> order;
  for (const auto& entry : info->elements()) {
    int32_t trigger = -1;
    double duration = 0;
    ASSERT_TRUE(entry->entry("AlarmTrigger")->numberAs(trigger));
    ASSERT_TRUE(entry->entry("AlarmDuration")->numberAs(duration));
    order.emplace_back(trigger, duration);
  }
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, double>>{{2, 5}, {2, 20}, {5, 10}, {5, 50}}));
  EXPECT_EQ(info->elements()[0]->entry("BundleID")->str(), "com.example.app");
  EXPECT_EQ(info->elements()[0]->entry("Executable")->str(), "/usr/bin/app");
  EXPECT_EQ(info->elements()[1]->entry("BundleID")->str(), "<geofixd internal>");
}

TEST_F(ConcentratorTest, ResendArmsEveryTriggerWithItsShortest) {
  add(0, 60);
  add(0, 30);
  add(9, 7);
  GXMotionCore::runSync([&] {
    coprocessor->clearActivityAlarm(0);
    coprocessor->clearActivityAlarm(9);
    concentrator->resendAlarms();
  });
  EXPECT_EQ(armed(0), 30);
  EXPECT_EQ(armed(9), 7);
  EXPECT_EQ(armed(1), kNotArmed);
}

TEST_F(ConcentratorTest, ARunLoopAlarmIsDeliveredOnItsRunLoop) {
  bool onMotionThread = false;
  std::shared_ptr<MVActivityAlarm> alarm;
  GXMotionCore::runSync([&] {
    alarm = MVActivityAlarm::createOnRunLoop(
        1, 3, GXMotionCore::getRunLoop(),
        [&](MVActivityAlarm&, const char*) { onMotionThread = GXMotionCore::isMotionThread(); }, concentrator.get());
  });
  alarms.push_back(alarm);
  GXMotionCore::runSync([&] { concentrator->alarmHandler(1, 3, false); });
  GXMotionCore::runSync([] {});  // the performed block has run
  EXPECT_TRUE(onMotionThread);
}

// Three minutes of walking, reported every 2.56 s as the motion state
// service would: the 120 s alarm fires once, the 300 s one not at all, and
// the coprocessor waits for the 300 s one afterwards.
TEST_F(ConcentratorTest, AThreeMinuteWalkFiresTheTwoMinuteAlarmOnly) {
  plat::ManualClock clock;
  auto twoMinutes = add(GXQuilletAlarmEmulator::kTriggerWalking, 120);
  auto fiveMinutes = add(GXQuilletAlarmEmulator::kTriggerWalking, 300);
  GXMotionActivity walking = GXMotionActivity::getInit();
  walking.type = GXMotionActivity::kTypeWalking;
  for (double t = 0; t <= 180; t += 2.56) {
    GXMotionCore::runSync([&] { coprocessor->onActivityUpdate(walking); });
    clock.advance(2.56);
  }
  silo->sync([] {});
  EXPECT_EQ(firedAlarms(), std::vector<MVActivityAlarm*>{twoMinutes.get()});
  EXPECT_TRUE(fiveMinutes->isValid());
  EXPECT_EQ(armed(GXQuilletAlarmEmulator::kTriggerWalking), 300);
}

// Without a concentrator an alarm is made, says so and never fires; it stops
// nothing.
TEST(MVActivityAlarm, WithoutAConcentratorAnAlarmLogsAnErrorAndNeverFires) {
  GXLogCapture log;
  bool fired = false;
  auto alarm = MVActivityAlarm::create(0, 60, GXDispatchSilo::create("GXActivityAlarmNoConcentrator"),
                                       [&](MVActivityAlarm&, const char*) { fired = true; }, nullptr);
  ASSERT_NE(alarm, nullptr);
  EXPECT_FALSE(alarm->isValid());
  alarm->fire();
  alarm->invalidate();
  EXPECT_FALSE(fired);
  EXPECT_THAT(log.text(), HasSubstr("Activity alarm created without activity alarm support"));
}

}  // namespace

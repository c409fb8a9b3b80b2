// The location filter controller in a silo of its own with a controlled
// clock: motion adjusted by the vehicle context, sleep and wake, the
// network-usage policy of the map-matching engines, map-matching eligibility,
// telephony and the settings read at construction.
#include "geofixd/Daemon/Providers/Location/GXLocationFilterController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using ::testing::HasSubstr;
using ::testing::Not;
using A = GXMotionActivity;
using Controller = GXLocationFilterController;

namespace {

// Nothing reads this pointer; it exists so that its initialiser runs during static initialisation,
// before any test body.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
// The telephony service is vended as in the daemon (it connects to the
// stand-in server once a test starts one).
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter"); }));

// Base of the controlled clock, in seconds. It is far from zero on purpose of comparison: a time
// of 0 in a check means that no motion or filter input has arrived, while a time near this value
// means that one has.
constexpr double kStart = 800000000.0;

// Value initialisation zeroes every other field, so the tests vary only type and confidence.
GXMotionActivity activity(int32_t type, int32_t confidence) {
  GXMotionActivity a{};
  a.type = type;
  a.confidence = confidence;
  return a;
}

// Payload for the thermal notification, which is read as an integer level.
GXDaemonStatus_Type::NotificationData integer(int32_t value) {
  GXDaemonStatus_Type::NotificationData d;
  d.integer = value;
  return d;
}

// Payload for the battery saver notification. The flag goes in the boolean member, not the integer
// one used for thermal levels.
GXDaemonStatus_Type::NotificationData boolean(bool value) {
  GXDaemonStatus_Type::NotificationData d;
  d.boolean = value;
  return d;
}

// Owns the silo, the controller and the clock value behind it. The controller may only be built,
// used and destroyed in its silo, so the tests reach it through run(), and make() can be called
// again in one test to get a controller with fresh state and freshly read settings.
class GXLocationFilterControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { silo = GXDispatchSilo::create("GXLocationFilterControllerTestSilo"); }
  // The controller goes first and in its silo, since its clock callback reads a member of this
  // fixture. Resetting is harmless when a test has already dropped the controller. The settings
  // are then removed so that the next test constructs with the defaults.
  void TearDown() override {
    run([&] { controller.reset(); });
    for (const char* key : settingsSet) GXDaemonSettings::instance()->remove(key, -1);
  }
  template <class F>
  void run(F f) {
    // The tests pass lambdas that capture locals by reference and read the results right after
    // run() returns, so f has to be finished by then; an asynchronous dispatch would break them.
    silo->sync(f);
  }
  void make(Controller::PlatformSupport support = {true, true}) {
    run([&] {
      // On a repeated make() the new controller is constructed before the assignment destroys the
      // old one, so the two exist together for a moment.
      controller = std::make_unique<Controller>(silo, support);
      // The clock is installed after construction, so the constructor itself does not see the
      // controlled time. The callback reads `now` at each call, which lets a test move time by
      // plain assignment.
      controller->setClockForTesting([this] { return now; });
    });
  }
  // Call this before make(), because the controller reads its settings when it is constructed. The
  // key is stored as a pointer until TearDown, so it has to be a string literal or live as long as
  // the fixture.
  void setting(const char* key, int value) {
    ASSERT_TRUE(GXDaemonSettings::instance()->set(key, value));
    settingsSet.push_back(key);
  }
  // A fix with a valid position and 5 m accuracy, so that only time, speed and type decide how the
  // controller treats it.
  GXClientLocation gpsFix(double timestamp, double speed, double speedAccuracy, int32_t type = kGXLocationTypeGPS) {
    GXClientLocation fix;
    fix.coordinate = {37.33, -122.03};
    fix.horizontalAccuracy = 5;
    fix.timestamp = timestamp;
    fix.speed = speed;
    fix.speedAccuracy = speedAccuracy;
    fix.type = type;
    return fix;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<Controller> controller;
  double now = kStart;
  std::vector<const char*> settingsSet;
};

// A recent low vehicle speed turns pedestrian or static motion into its in-vehicle counterpart.
// The rows bracket the limits without pinning them exactly: a speed of 5 still counts after 1 s
// but not after 2 s, and a speed of 20 is not low at all. For static motion a recent slow fix also
// raises the confidence to high.
TEST_F(GXLocationFilterControllerTest, VehicleSpeedTurnsMotionIntoVehicleMotion) {
  struct Case {
    const char* name;
    int32_t type, confidence;
    // speedAge is the number of seconds from the vehicle speed to the motion.
    double vehicleSpeed, speedAge;
    // fixAge is the number of seconds from the fix to the motion, not to the vehicle speed.
    double fixAge, fixSpeed, fixSpeedAccuracy;  // fixAge < 0: no fix map matched
    int32_t expectedType, expectedConfidence;
  } cases[] = {
      {"walking soon after a speed", A::kTypeWalking, A::kConfidenceLow, 5, 1, -1, 0, 0, A::kTypeDriving,
       A::kConfidenceHigh},
      {"walking long after a speed", A::kTypeWalking, A::kConfidenceLow, 5, 2, -1, 0, 0, A::kTypeWalking,
       A::kConfidenceLow},
      {"static while stopped", A::kTypeStatic, A::kConfidenceLow, 0, 0.3, 1, 0.5, 1, A::kTypeInVehicleStatic,
       A::kConfidenceHigh},
      {"static, fix too fast to be stopped", A::kTypeStatic, A::kConfidenceLow, 0, 0.3, 1, 3, 1,
       A::kTypeInVehicleStatic, A::kConfidenceLow},
      {"static, no recent fix", A::kTypeStatic, A::kConfidenceLow, 0, 0.3, -1, 0, 0, A::kTypeInVehicleStatic,
       A::kConfidenceLow},
      {"frozen, moving vehicle", A::kTypeFrozen, A::kConfidenceMedium, 5, 1, 1, 0.5, 1, A::kTypeInVehicleFrozen,
       A::kConfidenceMedium},
      {"in-vehicle static while stopped", A::kTypeInVehicleStatic, A::kConfidenceLow, 0, 0.2, 0.5, 0, 1,
       A::kTypeInVehicleStatic, A::kConfidenceHigh},
      {"cycling stays", A::kTypeCycling, A::kConfidenceLow, 5, 1, -1, 0, 0, A::kTypeCycling, A::kConfidenceLow},
      {"vehicular in hand", A::kTypeVehicularInHand, A::kConfidenceLow, 5, 1, -1, 0, 0, A::kTypeVehicularInHand,
       A::kConfidenceHigh},
      {"a fast vehicle speed is not low", A::kTypeWalking, A::kConfidenceLow, 20, 1, -1, 0, 0, A::kTypeWalking,
       A::kConfidenceLow},
  };
  for (const Case& c : cases) {
    // Each row needs its own controller; otherwise the vehicle speed or fix remembered from the
    // previous row would influence this one, all the more as the clock jumps back to kStart.
    make();
    run([&] {
      now = kStart;
      if (c.fixAge >= 0) {
        // Places the fix so that it is fixAge old when the motion arrives at kStart + speedAge.
        // For "static while stopped" that is kStart + 0.3 - 1, so the fix comes 0.7 s before the
        // vehicle speed and is 1 s old at the motion.
        now = kStart + c.speedAge - c.fixAge;
        GXClientLocation fix = gpsFix(now, c.fixSpeed, c.fixSpeedAccuracy);
        GXClientLocationPrivate extra;
        // Called for its side effect: nothing is matched, yet the controller remembers the fix.
        // That is what separates "static while stopped" (fix speed 0.5, high confidence) from the
        // rows with a fix speed of 3 or no fix, which stay low.
        EXPECT_FALSE(controller->mapMatch(fix, extra));
      }
      now = kStart;
      bool publish = false;
      double speed = 0;
      // Only the remembered speed and its time matter here; the two outputs are not checked.
      controller->updateVehicleSpeed(now, c.vehicleSpeed, publish, speed);
      now = kStart + c.speedAge;
      controller->onMotionNotification(Controller::kNotificationContext, activity(c.type, c.confidence));
      const auto& motion = controller->integrityMonitor().currentMotion();
      EXPECT_EQ(motion.type, c.expectedType) << c.name;
      EXPECT_EQ(motion.confidence, c.expectedConfidence) << c.name;
      // The motion is stamped with the controller's clock at delivery, not with the time of the
      // vehicle speed or the fix.
      EXPECT_DOUBLE_EQ(motion.time, now) << c.name;
      // The road engine has to receive the adjusted type as well, not the raw one that was passed
      // in.
      EXPECT_EQ(controller->mapMatchingEngine()->lastMotion().type, c.expectedType) << c.name;
    });
  }
}

// For the first 10 s after a sleep, motion is kept from the filter, the monitor and the road
// engine, while the outdoor engine still gets it. The window runs from the time of the sleep and
// does not wait for a wake: motion is accepted again at 10 s although the wake comes only at 12 s.
TEST_F(GXLocationFilterControllerTest, MotionSoonAfterSleepReachesOnlyTheOutdoorEngine) {
  make();
  GXLogCapture log;
  run([&] {
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationSleep, {});
    EXPECT_TRUE(controller->isSleeping());
    // The sleep itself is an unknown motion for the filter and the monitor.
    auto motion = controller->integrityMonitor().currentMotion();
    EXPECT_EQ(motion.type, A::kTypeUnknown);
    EXPECT_EQ(motion.confidence, A::kConfidenceHigh);
    EXPECT_DOUBLE_EQ(motion.time, kStart);

    now = kStart + 5;
    controller->onMotionNotification(Controller::kNotificationContextSpectator,
                                     activity(A::kTypeWalking, A::kConfidenceHigh));
    // The time is still that of the sleep, which shows that the motion at 5 s did not reach the
    // monitor.
    EXPECT_DOUBLE_EQ(controller->integrityMonitor().currentMotion().time, kStart);
    // Zero also covers the sleep itself: its unknown motion goes to the filter and the monitor but
    // not to this engine.
    EXPECT_EQ(controller->mapMatchingEngine()->motionUpdates(), 0);
    EXPECT_EQ(controller->outdoorMatchingEngine()->motionUpdates(), 1);
    EXPECT_EQ(controller->outdoorMatchingEngine()->lastMotion().type, A::kTypeWalking);

    // 10 s after the sleep motion counts again.
    now = kStart + 10;
    controller->onMotionNotification(Controller::kNotificationContextSpectator,
                                     activity(A::kTypeWalking, A::kConfidenceHigh));
    EXPECT_EQ(controller->integrityMonitor().currentMotion().type, A::kTypeWalking);
    EXPECT_EQ(controller->mapMatchingEngine()->motionUpdates(), 1);

    now = kStart + 12;
    // This wake follows a known sleep, so it must not produce the message for a wake without one,
    // which the last check on the log rules out.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWake, {});
    EXPECT_FALSE(controller->isSleeping());
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("device entering sleep - no longer has active cell"));
  EXPECT_THAT(text, HasSubstr("Going to sleep. Not providing motion state, 4, to the location KF"));
  EXPECT_THAT(text, Not(HasSubstr("wake detected with no prior sleep known")));
}

// When a wake arrives with no sleep before it, the controller sends an unknown motion dated at the
// last filter input instead of at the current time. A second wake shortly after the first is
// ignored.
TEST_F(GXLocationFilterControllerTest, AWakeWithoutSleepSendsUnknownMotionAtTheLastFilterInput) {
  make();
  GXLogCapture log;
  run([&] {
    // The filter has had no input yet, so the time in the log is 0.000.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWake, {});
    now += 1;  // within 2 s of the last wake: nothing
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWake, {});
  });
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("wake detected with no prior sleep known, sending unknown motion to location KF at "
                              "time, 0.000"));
  // First and last occurrence coincide, so the message was logged once and the second wake stayed
  // silent. The check above already rules out the case where both searches find nothing.
  EXPECT_EQ(text.find("wake detected"), text.rfind("wake detected"));

  GXLogCapture later;
  run([&] {
    // Moves well past the 2 s in which a repeated wake is ignored.
    now += 100;
    // The timestamp differs from the clock by half a second, so the logged time shows which of the
    // two was used.
    GXClientLocation fix = gpsFix(now - 0.5, 1, 1);
    ASSERT_TRUE(controller->updateKalmanFilter(fix));
    GXClientLocation filtered;
    EXPECT_TRUE(controller->getKalmanFilteredLocation(filtered));
    EXPECT_DOUBLE_EQ(filtered.timestamp, fix.timestamp);
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWake, {});
    controller->clearAll();
    // Clearing leaves the last output without a valid accuracy, which is what makes the getter
    // return false.
    EXPECT_FALSE(controller->getKalmanFilteredLocation(filtered));
  });
  char expected[128];
  // The clock has not moved since the block above, so now - 0.5 is again the timestamp of the fix.
  std::snprintf(expected, sizeof expected, "sending unknown motion to location KF at time, %.3lf", now - 0.5);
  EXPECT_THAT(later.text(), HasSubstr(expected));
}

// Follows the policy from the notification through to both engines. Each step builds on the state
// left by the one before, so the order of the calls matters.
TEST_F(GXLocationFilterControllerTest, ThermalLevelsVoteOnNetworkUsage) {
  make();
  run([&] {
    auto disallowed = [&] {
      // Every query also checks that the two engines were told the same thing.
      EXPECT_EQ(controller->mapMatchingEngine()->disallowNetworkUsage(),
                controller->outdoorMatchingEngine()->disallowNetworkUsage());
      return controller->mapMatchingEngine()->disallowNetworkUsage();
    };
    auto thermal = [&](int level) {
      controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationThermal, integer(level));
      return disallowed();
    };
    // The vote has hysteresis with the default thresholds 5 and 3. Level 3 allows, 6 is above 5
    // and switches the vote off, 4 lies between the thresholds and keeps it off, and 3 switches it
    // on again.
    EXPECT_FALSE(thermal(3));
    EXPECT_TRUE(thermal(6));
    EXPECT_TRUE(thermal(4));
    EXPECT_FALSE(thermal(3));

    // Battery saver disallows, unless the maps application is in front.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationBatterySaverMode, boolean(true));
    // The thermal vote is back to allowing at this point, so the refusal comes from the battery
    // saver alone.
    EXPECT_TRUE(disallowed());
    // An application other than the maps one must not lift the restriction, even in front.
    controller->onAppMonitorNotification(Controller::kAppForegroundRunning, "com.zarvo.Other");
    EXPECT_TRUE(disallowed());
    controller->onAppMonitorNotification(Controller::kAppForegroundRunning, "com.zarvo.Maps");
    EXPECT_FALSE(disallowed());
    // Bringing the maps application to the front does more than lift the restriction: it enables
    // full snapping and forces network usage on the engines.
    EXPECT_TRUE(controller->mapMatchingEngine()->fullSnapEnabled());
    EXPECT_TRUE(controller->mapMatchingEngine()->forceNetworkUsage());
    EXPECT_TRUE(controller->outdoorMatchingEngine()->forceNetworkUsage());
    // Repeating the battery saver notification makes the controller evaluate the policy again, and
    // the override has to survive that.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationBatterySaverMode, boolean(true));
    EXPECT_FALSE(disallowed());
    // Running in the background ends the override. The battery saver is still on, so usage is
    // refused again.
    controller->onAppMonitorNotification(Controller::kAppBackgroundRunning, "com.zarvo.Maps");
    EXPECT_TRUE(disallowed());
    EXPECT_FALSE(controller->mapMatchingEngine()->fullSnapEnabled());
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationBatterySaverMode, boolean(false));
    EXPECT_FALSE(disallowed());

    // A signal environment of 1 disallows as well.
    controller->onSignalEnvironmentNotification(1);
    EXPECT_TRUE(disallowed());
    controller->onSignalEnvironmentNotification(0);
    EXPECT_FALSE(disallowed());
  });
}

// Exercises the policy alone, without a controller or engines. The thermal vote ranks above
// everything; the maps application overrides only the battery saver and the signal environment.
TEST(GXMapMatcherNetworkUsageTest, PolicyTransitions) {
  GXLocationFilterController::MapMatcherNetworkUsage u;
  u.setThermalLevel(7);  // the first level above the threshold switches the vote off
  EXPECT_FALSE(u.thermalVoteToAllow);
  EXPECT_FALSE(u.allowNetworkUsage);
  u.setBatterySaverMode(false);  // no vote: stays off
  EXPECT_FALSE(u.allowNetworkUsage);
  u.setMapsForeground(true);  // the maps application overrides the battery saver, not the thermal vote
  EXPECT_FALSE(u.allowNetworkUsage);
  // Level 2 is at or below the low threshold of 3, so the vote returns, and usage is allowed at
  // once because nothing else stands against it.
  u.setThermalLevel(2);
  EXPECT_TRUE(u.thermalVoteToAllow);
  EXPECT_TRUE(u.allowNetworkUsage);
  u.setBatterySaverMode(true);
  EXPECT_TRUE(u.allowNetworkUsage);
  // A signal environment of 1 would refuse on its own, but the maps application is still in front.
  u.setSignalEnvironment(1);
  EXPECT_TRUE(u.allowNetworkUsage);
  // The battery saver and the signal environment were remembered while overridden, so they take
  // effect as soon as the maps application leaves.
  u.setMapsForeground(false);
  EXPECT_FALSE(u.allowNetworkUsage);
  EXPECT_EQ(u.thermalLevel, 2);
  EXPECT_EQ(u.signalEnv, 1);
}

// Checks which fix types are handed to the engines, that an unmatched fix keeps its coordinate,
// and that the start, stop, reset and signal quality calls are passed on.
TEST_F(GXLocationFilterControllerTest, OnlyGnssFixesAreMapMatchedAndNothingMatches) {
  make();
  run([&] {
    struct Case {
      int32_t type;
      bool handedToEngine;
    } cases[] = {{kGXLocationTypeWiFi, false}, {kGXLocationTypeCell, false}, {kGXLocationTypeNMEA, false},
                 {kGXLocationTypeGPS, true},   {kGXLocationTypeAccessory, true}, {kGXLocationTypeGPSCoarse, true}};
    for (const Case& c : cases) {
      // The engine counters accumulate over the rows, so each row compares against the value
      // before its own call.
      const int before = controller->mapMatchingEngine()->matchRequests();
      const int observedBefore = controller->outdoorMatchingEngine()->observed();
      GXClientLocation fix = gpsFix(now, 10, 1, c.type);
      const GXClientLocation original = fix;
      GXClientLocationPrivate extra;
      EXPECT_FALSE(controller->mapMatch(fix, extra)) << c.type;
      EXPECT_EQ(controller->mapMatchingEngine()->matchRequests() - before, c.handedToEngine ? 1 : 0) << c.type;
      EXPECT_EQ(controller->outdoorMatchingEngine()->observed() - observedBefore, c.handedToEngine ? 1 : 0);
      // Compares bytes rather than values, so even a rounding change to the coordinate of an
      // unmatched fix would show.
      EXPECT_EQ(std::memcmp(&fix.coordinate, &original.coordinate, sizeof fix.coordinate), 0);
      EXPECT_EQ(extra.matchQuality, kGXClientLocationMatchQualityNone);
    }
    controller->startMapMatching();
    EXPECT_TRUE(controller->mapMatchingEngine()->isRunning());
    EXPECT_TRUE(controller->outdoorMatchingEngine()->isRunning());
    controller->stopMapMatching();
    EXPECT_FALSE(controller->outdoorMatchingEngine()->isRunning());
    controller->resetMapMatching();
    EXPECT_EQ(controller->mapMatchingEngine()->resets(), 1);
    controller->onGpsSignalQuality(3);
    EXPECT_EQ(controller->outdoorMatchingEngine()->lastSignalQuality(), 3);
    // The road engine is checked for when the quality was reported, by the controller's clock; the
    // outdoor engine is checked for the value itself.
    EXPECT_DOUBLE_EQ(controller->mapMatchingEngine()->lastSignalQualityTime(), now);
  });

  // NMEA only with the setting; nothing at all without platform support.
  setting("EnableNMEAMapMatching", 1);
  make();
  run([&] {
    GXClientLocation fix = gpsFix(now, 10, 1, kGXLocationTypeNMEA);
    GXClientLocationPrivate extra;
    controller->mapMatch(fix, extra);
    // The engine is new with this controller, so its count starts at zero and needs no earlier
    // value to compare with.
    EXPECT_EQ(controller->mapMatchingEngine()->matchRequests(), 1);
  });
  // Without platform support neither engine is created, and the calls below have to cope with the
  // null engines.
  make({false, false});
  run([&] {
    EXPECT_EQ(controller->mapMatchingEngine(), nullptr);
    EXPECT_EQ(controller->outdoorMatchingEngine(), nullptr);
    GXClientLocation fix = gpsFix(now, 10, 1);
    GXClientLocationPrivate extra;
    EXPECT_FALSE(controller->mapMatch(fix, extra));
    // Level 9 is above the high threshold of 5 and would switch the vote off if the policy were
    // evaluated.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationThermal, integer(9));
    EXPECT_TRUE(controller->networkUsage().allowNetworkUsage);  // no engine: the policy is not consulted
  });
}

// Answers the controller's telephony queries from plain fields that each row sets beforehand.
class FakeTelephony : public GXTelephonyService {
 public:
  bool registered = true;
  bool answers = true;
  bool callActive = false;
  bool getIsRegisteredOnCell() override { return registered; }
  // The return value says whether the query succeeded; the state of the call comes back through
  // the parameter. It is filled in even for a failed query, so the row with a failed query and an
  // active call shows that the controller heeds the return value.
  bool getActiveCall(bool& active) override {
    active = callActive;
    return answers;
  }
};

// A notification only says that something changed; the controller then asks the service for the
// current state. Registration changes count when the device is no longer registered, call changes
// when a call is active. The row with an unrelated name sets both conditions, so only the name can
// keep it silent.
TEST_F(GXLocationFilterControllerTest, TelephonyTellsTheFilterWhenTheCellStopsBeingActive) {
  make();
  FakeTelephony telephony;
  // The service keeps a pointer to a local object, so it has to be cleared before this test
  // returns. The loop in between uses only non-fatal checks and cannot leave early.
  GXTelephonyService::setInstance(&telephony);
  struct Case {
    const char* notification;
    bool registered, answers, callActive;
    const char* expected;  // null: no cell loss
  } cases[] = {
      {GXTelephonyService::kRegistrationStatusChangedNotification, true, true, false, nullptr},
      {GXTelephonyService::kRegistrationStatusChangedNotification, false, true, false,
       "device lost registration - no longer has active cell"},
      {GXTelephonyService::kCallStatusChangedNotification, true, true, true,
       "device on active call - no longer has active cell"},
      {GXTelephonyService::kCallStatusChangedNotification, true, false, true, nullptr},  // query failed
      {GXTelephonyService::kCallStatusChangedNotification, true, true, false, nullptr},
      {"com.zarvo.telephony.other", false, true, true, nullptr},
  };
  for (const Case& c : cases) {
    telephony.registered = c.registered;
    telephony.answers = c.answers;
    telephony.callActive = c.callActive;
    GXLogCapture log;
    run([&] { controller->onTelephonyNotification(c.notification); });
    const std::string text = log.text();
    if (c.expected != nullptr) {
      EXPECT_THAT(text, HasSubstr(c.expected)) << c.notification;
    } else {
      // Searches for the ending that both loss messages share, so neither of them can slip
      // through.
      EXPECT_THAT(text, Not(HasSubstr("no longer has active cell"))) << c.notification;
    }
  }
  GXTelephonyService::setInstance(nullptr);
  // Starts as true so that the last check shows the query resetting it when there is no service
  // instance.
  bool active = true;
  EXPECT_FALSE(GXTelephonyService::queryActiveCall(active));
  EXPECT_FALSE(active);
}

// The controller subscribes to the vended telephony service itself: a
// registration the server loses reaches the filter as a lost active cell.
TEST_F(GXLocationFilterControllerTest, TelephonyServiceNotificationsReachTheFilter) {
  namespace tel = plat::telephony;
  // The server is started before the controller, whose construction subscribes to the service that
  // connects to it.
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  make();
  // The service passes the controller's registrations on to the server over
  // its connection; a status change reaches it once the server has them (a
  // change while still registered is nothing to the filter).
  ASSERT_TRUE(plat::testing::eventually([] {
    // The post is repeated until the server counts at least one receiver, because the
    // registrations reach it asynchronously. Without this wait the status change below could be
    // sent before anyone listens.
    return tel::TelephonyServer::shared().post(GXTelephonyService::kRegistrationStatusChangedNotification, nullptr) > 0;
  }));
  auto activeCell = [&] {
    bool active = false;
    // The filter state belongs to the silo, so it is read there and copied out.
    run([&] { active = controller->kalmanFilter().longTermNormal().kalman().activeCell; });
    return active;
  };
  // A cell fix makes the filter regard the cell as active, which is the state that the lost
  // registration has to end.
  GXClientLocation cell;
  cell.coordinate = {37.33, -122.03};
  cell.horizontalAccuracy = 1000;
  cell.timestamp = now;
  cell.type = kGXLocationTypeCell;
  run([&] { ASSERT_TRUE(controller->updateKalmanFilter(cell)); });
  ASSERT_TRUE(activeCell());

  tel::TelephonyServer::shared().setRegistrationStatus(std::string(GXTelephonyService::kStatusNotRegistered));
  // The change arrives through the server connection, so the test polls. Each poll enters the silo
  // only briefly, which leaves room for the notification to be handled in between.
  EXPECT_TRUE(plat::testing::eventually([&] { return !activeCell(); }));

  // The controller, and with it its telephony client, goes before the server stops and the service
  // is retired.
  run([&] { controller.reset(); });
  tel::TelephonyServer::shared().stop();
  GXServiceVendor::retireServiceWithName("GXTelephonyService");
}

// Compares a controller built with the defaults against one built after the settings were changed.
TEST_F(GXLocationFilterControllerTest, SettingsReadAtConstruction) {
  make();
  run([&] {
    EXPECT_EQ(controller->motionNotification(), Controller::kNotificationContextSpectator);
    EXPECT_TRUE(controller->mapMatchingEngine()->verboseLogging());
    EXPECT_FALSE(controller->outdoorMatchingEngine()->verboseLogging());
    EXPECT_EQ(controller->networkUsage().thermalHighThreshold, 5);
    EXPECT_EQ(controller->networkUsage().thermalLowThreshold, 3);
  });
  setting("EnableAlwaysOnActivityContext", 1);
  setting("EnableVerboseMapMatching", 0);
  setting("ObmVerboseLogging", 1);
  setting("MapMatchingNetworkUsageThermalLevelHighThreshold", 8);
  setting("MapMatchingNetworkUsageThermalLevelLowThreshold", 2);
  // Set directly because the helper takes an int and this value is a bool, so the key has to be
  // recorded by hand for TearDown to remove it.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("IgnoreSignalEnvironment", true));
  settingsSet.push_back("IgnoreSignalEnvironment");
  make();
  run([&] {
    EXPECT_EQ(controller->motionNotification(), Controller::kNotificationContext);
    EXPECT_FALSE(controller->mapMatchingEngine()->verboseLogging());
    EXPECT_TRUE(controller->outdoorMatchingEngine()->verboseLogging());
    EXPECT_EQ(controller->networkUsage().thermalHighThreshold, 8);
    EXPECT_EQ(controller->networkUsage().thermalLowThreshold, 2);
    // Level 7 would switch the vote off with the default threshold of 5; with 8 it does not, so
    // the setting takes part in the decision and is not merely stored.
    controller->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationThermal, integer(7));
    EXPECT_FALSE(controller->mapMatchingEngine()->disallowNetworkUsage());
    controller->onSignalEnvironmentNotification(1);  // ignored
    EXPECT_FALSE(controller->mapMatchingEngine()->disallowNetworkUsage());
  });
}

// Coarse movement and numbers outside the enum each leave a log message and go no further.
TEST_F(GXLocationFilterControllerTest, OtherMotionNotificationsAreLoggedAndDropped) {
  make();
  GXLogCapture log;
  run([&] {
    controller->onMotionNotification(Controller::kNotificationMovementCoarse,
                                     activity(A::kTypeWalking, A::kConfidenceHigh));
    controller->onMotionNotification(7, activity(A::kTypeWalking, A::kConfidenceHigh));
    EXPECT_EQ(controller->integrityMonitor().currentMotion().type, A::kTypeUnknown);
    // The type alone would not prove much, since a sleep also leaves an unknown motion, but with
    // the time of the sleep. A time of 0 shows that the monitor received nothing.
    EXPECT_DOUBLE_EQ(controller->integrityMonitor().currentMotion().time, 0);
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("unexpected kNotificationMovementCoarse"));
  EXPECT_THAT(text, HasSubstr("Unknown notification 7"));
}

}  // namespace

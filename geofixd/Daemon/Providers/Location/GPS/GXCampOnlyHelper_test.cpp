// The camp-only helper over the vended telephony and daemon status services,
// on the telephony stand-in: registration changes and baseband messages are
// injected into the stand-in, the back-off settings shorten the waits, and a
// manual clock fires the 150-s timer.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXCampOnlyHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/telephony/BasebandController.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

namespace tel = plat::telephony;
using V = plat::Value;
using ::testing::HasSubstr;
using ::testing::Not;
using H = GXCampOnlyHelper;

// Opens the machine's fields and handlers to the tests of single rows.
struct Probe : GXCampOnlyHelper {
  using GXCampOnlyHelper::GXCampOnlyHelper;
  using GXCampOnlyHelper::fBasebandInReset;
  using GXCampOnlyHelper::fDaemonStatusClient;
  using GXCampOnlyHelper::fLastCampedTime;
  using GXCampOnlyHelper::fSuspend;
  using GXCampOnlyHelper::fTelephonyClient;
  using GXCampOnlyHelper::fVotes;
  using GXCampOnlyHelper::handleState_kStateCamped;
  using GXCampOnlyHelper::handleState_kStateNotCamped;
  using GXCampOnlyHelper::handleState_kStateWaitForCamped;
};

GXDaemonStatus_Type::NotificationData flag(bool value) {
  GXDaemonStatus_Type::NotificationData d;
  d.boolean = value;
  return d;
}

class GXCampOnlyHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The screen is locked when the daemon status service starts, so each
    // new helper hears a remembered "locked" (no screen vote).
    plat::SystemNotificationCenter::shared().setState(GXDaemonStatus::kLockStateNotification, 1);
    plat::SystemNotificationCenter::shared().setState(GXDaemonStatus::kAirplaneModeNotification, 0);
    auto settings = GXDaemonSettings::instance();
    ASSERT_TRUE(settings->set("GpsCampOnlyIgnoreHW", true));
    for (const char* key : {"FakeTimeoutCampOnly", "GpsDisableCampOnly", "CampOnlyFakeScreenBackOffDuration",
                            "CampOnlyFakeGpsBackOffDuration"})
      settings->remove(key, -1);
    ASSERT_TRUE(GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/camp.plist",
                                 V::dictionary({{"RegistrationStatus", V::string("NotRegistered")},
                                                {"RadioTechnology", V::string("RatLTE")}})));
    ASSERT_TRUE(server().start("camp"));
    ASSERT_TRUE(GXTelephonyServiceAdapter::getSilo());
    ASSERT_TRUE(GXDaemonStatusAdapter::getSilo());
    ASSERT_TRUE(plat::testing::eventually([] {
      bool connected = false;
      GXTelephonyService::doSync([&](GXTelephonyService* s) { connected = s && s->isConnected(); });
      return connected;
    }));
  }
  // The stand-in keeps running between tests: a restart would leave the
  // service reconnecting while the next test asks it.
  void TearDown() override { drop(); }
  static tel::TelephonyServer& server() { return tel::TelephonyServer::shared(); }

  template <class F>
  auto in(F f) {
    decltype(f(helper.get())) out{};
    silo->sync([&] { out = f(helper.get()); });
    return out;
  }
  // A new helper; with `settled`, once the remembered lock screen reached it.
  void make(bool settled = true) {
    drop();
    server().setRegistrationStatus("NotRegistered");
    silo->sync([&] { helper = std::make_unique<Probe>(silo.get()); });
    if (settled) {
      ASSERT_TRUE(plat::testing::eventually([&] { return in([](Probe* h) { return h->fVotes[0].time >= 0; }); }));
    }
  }
  void drop() {
    silo->sync([&] { helper.reset(); });
  }
  H::CampingState state() {
    return in([](Probe* h) { return h->state(); });
  }
  H::CampingState screen(bool locked) {
    return in([&](Probe* h) {
      h->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationLockScreen, flag(locked));
      return h->state();
    });
  }
  H::CampingState airplane(bool on) {
    return in([&](Probe* h) {
      h->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationAirplaneMode, flag(on));
      return h->state();
    });
  }
  // 0 disabled, 1 enabled, 2 made unavailable by the carrier.
  H::CampingState locationServices(int32_t servicesState) {
    return in([&](Probe* h) {
      GXClientManager_Type::NotificationData d;
      d.locationServicesState = servicesState;
      h->onManagerNotification(GXClientManager_Type::kNotificationLocationServicesStatus, d);
      return h->state();
    });
  }
  H::CampingState gps(bool camp) {
    return in([&](Probe* h) {
      h->voteForCamping(H::kCampingClientGps, camp);
      return h->state();
    });
  }
  // The modem registers (or leaves its cell); the helper hears it.
  void registration(const char* status, H::CampingState expected) {
    server().setRegistrationStatus(status);
    ASSERT_TRUE(plat::testing::eventually([&] { return state() == expected; })) << status;
  }
  size_t requests() { return server().campOnlyRequests().size(); }
  bool lastRequest() { return server().campOnlyRequests().back(); }
  double timerIn() {
    return in([](Probe* h) { return h->backoffTimerFireDate(); }) - GXCommonGetCurrentReferenceTime();
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXCampOnlyHelperTestSilo");
  std::unique_ptr<Probe> helper;
};

TEST_F(GXCampOnlyHelperTest, UnlockCampsUntilTheModemRegistersAndLockLeaves) {
  const size_t start = requests();
  make();
  // Construction left camp-only mode and saw the modem unregistered.
  EXPECT_EQ(state(), H::kStateNotCamped);
  ASSERT_EQ(requests(), start + 1);
  EXPECT_FALSE(lastRequest());

  EXPECT_EQ(screen(false), H::kStateWaitForCamped);
  EXPECT_EQ(requests(), start + 2);
  EXPECT_TRUE(lastRequest());
  EXPECT_NEAR(timerIn(), 150, 1);
  registration("RegisteredHome", H::kStateCamped);
  EXPECT_EQ(in([](Probe* h) { return h->backoffTimerFireDate(); }), plat::RunLoopTimer::kNever);
  EXPECT_GT(in([](Probe* h) { return h->fLastCampedTime; }), 0);

  // Locked with no GPS vote: camp-only is left; the machine waits for the
  // modem to leave its cell.
  EXPECT_EQ(screen(true), H::kStateWaitForNotCamped);
  EXPECT_FALSE(lastRequest());
  registration("NotRegistered", H::kStateNotCamped);

  // A GPS vote keeps camping through a lock; a modem already off its cell
  // reaches NotCamped within the lock's own call.
  EXPECT_EQ(screen(false), H::kStateWaitForCamped);
  registration("RegisteredHome", H::kStateCamped);
  EXPECT_EQ(gps(true), H::kStateCamped);
  EXPECT_EQ(screen(true), H::kStateCamped);
  EXPECT_EQ(gps(false), H::kStateWaitForNotCamped);
  EXPECT_EQ(screen(false), H::kStateCamped);  // already on its cell: camped at once
  server().setRegistrationStatus("NotRegistered");
  EXPECT_EQ(screen(true), H::kStateNotCamped);
}

TEST_F(GXCampOnlyHelperTest, FakeTimeoutBacksOffAndTheBackOffsFollowTheVoters) {
  auto settings = GXDaemonSettings::instance();
  ASSERT_TRUE(settings->set("FakeTimeoutCampOnly", true));
  ASSERT_TRUE(settings->set("CampOnlyFakeScreenBackOffDuration", 400));
  ASSERT_TRUE(settings->set("CampOnlyFakeGpsBackOffDuration", 200));
  plat::ManualClock clock;
  GXLogCapture log;
  make();
  const size_t made = requests();
  EXPECT_EQ(screen(false), H::kStateWaitForCamped);
  EXPECT_EQ(requests(), made);  // reported as succeeded, never sent
  clock.advance(149.0);
  EXPECT_EQ(state(), H::kStateWaitForCamped);
  clock.advance(1.0);  // the 150-s wait ends on the main run loop
  EXPECT_EQ(state(), H::kStateBackingOff);
  EXPECT_FALSE(lastRequest());

  // 150 s after the failed request: the screen's 400 s and the GPS's 200 s
  // both hold; at 210 s the GPS vote goes, whatever the screen vote.
  EXPECT_EQ(screen(false), H::kStateBackingOff);
  EXPECT_EQ(gps(true), H::kStateBackingOff);
  clock.advance(60.0);
  EXPECT_EQ(gps(true), H::kStateWaitForCamped);
  clock.advance(150.0);
  ASSERT_EQ(state(), H::kStateBackingOff);
  // With the screen alone the screen's back-off counts again.
  EXPECT_EQ(gps(false), H::kStateBackingOff);
  clock.advance(249.0);
  EXPECT_EQ(screen(false), H::kStateBackingOff);
  clock.advance(1.0);
  EXPECT_EQ(screen(false), H::kStateWaitForCamped);
  drop();

  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("CAMP: FakeTimeoutCampOnly,1. All camping requests will timeout without camping!"));
  EXPECT_THAT(text, HasSubstr("CAMP: fScreenBackOffDuration,400.000000,fGpsBackOffScreenDuration,200.000000"));
  EXPECT_THAT(text, HasSubstr("CAMP: camp request [1] [succeeded]"));
  EXPECT_THAT(text, HasSubstr("CAMP: device failed to camp. backing off"));
  EXPECT_THAT(text, HasSubstr("CAMP: client,1,timeSinceLastRequest,150.000000,backoff,200.000000.  backing off"));
  EXPECT_THAT(text, HasSubstr("CAMP: client,1,timeSinceLastRequest,210.000000,backoff,200.000000. NOT backing off"));
  EXPECT_THAT(text, HasSubstr("CAMP: client,0,timeSinceLastRequest,399.000000,backoff,400.000000. backing off"));
}

TEST_F(GXCampOnlyHelperTest, AClockSetBackEndsABackOffInsteadOfProlongingIt) {
  auto settings = GXDaemonSettings::instance();
  ASSERT_TRUE(settings->set("FakeTimeoutCampOnly", true));
  plat::ManualClock clock;
  for (H::CampingClient_Type voter : {H::kCampingClientGps, H::kCampingClientScreen}) {
    SCOPED_TRACE(static_cast<int>(voter));
    make();
    ASSERT_EQ(screen(false), H::kStateWaitForCamped);
    clock.advance(150.0);
    ASSERT_EQ(state(), H::kStateBackingOff);
    if (voter == H::kCampingClientGps) {
      ASSERT_EQ(gps(true), H::kStateBackingOff);
    }
    // The failed request now lies an hour ahead; the next vote camps again.
    clock.stepReference(-3600);
    const H::CampingState after = voter == H::kCampingClientGps ? gps(true) : screen(false);
    EXPECT_EQ(after, H::kStateWaitForCamped);
  }
  drop();
}

// Camped, then the clock set back an hour: a request made now and failed
// lies before that camp, which says nothing of it; the back-off holds.
TEST_F(GXCampOnlyHelperTest, ACampBeforeAClockSetBackDoesNotPassForTheNextRequestsSuccess) {
  plat::ManualClock clock;
  make();
  ASSERT_EQ(screen(false), H::kStateWaitForCamped);
  registration("RegisteredHome", H::kStateCamped);
  ASSERT_EQ(screen(true), H::kStateWaitForNotCamped);
  registration("NotRegistered", H::kStateNotCamped);

  clock.stepReference(-3600);
  ASSERT_EQ(screen(false), H::kStateWaitForCamped);
  clock.advance(150.0);
  ASSERT_EQ(state(), H::kStateBackingOff);
  EXPECT_EQ(screen(false), H::kStateBackingOff);
  clock.advance(3600.0);
  EXPECT_EQ(screen(false), H::kStateWaitForCamped);
  drop();
}

TEST_F(GXCampOnlyHelperTest, AirplaneModeAndLocationServicesSuspendUntilBothAreBack) {
  struct Case {
    H::CampingState from;
    H::CampingState after;  // once both reasons are gone
  };
  const Case cases[] = {
      {H::kStateNotCamped, H::kStateNotCamped},                 // via WaitForNotCamped, modem off its cell
      {H::kStateWaitForCamped, H::kStateBackingOff},            // the failed request's back-off holds
      {H::kStateCamped, H::kStateCamped},                       // the last request succeeded: camps again
      {H::kStateWaitForNotCamped, H::kStateWaitForNotCamped},   // no vote, modem still on its cell
      {H::kStateBackingOff, H::kStateBackingOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(H::stateName(c.from));
    make();
    if (c.from != H::kStateNotCamped) {
      ASSERT_EQ(screen(false), H::kStateWaitForCamped);
    }
    if (c.from == H::kStateCamped || c.from == H::kStateWaitForNotCamped) registration("RegisteredHome", H::kStateCamped);
    if (c.from == H::kStateWaitForNotCamped) {
      ASSERT_EQ(screen(true), H::kStateWaitForNotCamped);
    }
    if (c.from == H::kStateBackingOff) {
      helper->onBackoffTimer(nullptr);  // the 150-s wait's handler, from outside the silo
      ASSERT_EQ(state(), H::kStateBackingOff);
    }
    ASSERT_EQ(state(), c.from);
    const size_t before = requests();
    EXPECT_EQ(airplane(true), H::kStateSuspended);
    ASSERT_EQ(requests(), before + 1);
    EXPECT_FALSE(lastRequest());
    EXPECT_EQ(locationServices(false), H::kStateSuspended);
    EXPECT_EQ(airplane(false), H::kStateSuspended);
    EXPECT_EQ(locationServices(true), c.after);
  }
}

TEST_F(GXCampOnlyHelperTest, AHelperMadeInAirplaneModeStartsSuspended) {
  // Airplane mode is published only when it changes: the helper reads it as
  // it registers. Made unsuspended, a GPS vote would ask the modem to camp
  // with its radio off, and the failed request's back-off would outlast
  // airplane mode by up to an hour.
  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.setState(GXDaemonStatus::kAirplaneModeNotification, 1));
  make();
  EXPECT_EQ(state(), H::kStateSuspended);
  const size_t before = requests();
  EXPECT_EQ(gps(true), H::kStateSuspended);
  EXPECT_EQ(requests(), before);
  ASSERT_TRUE(centre.setState(GXDaemonStatus::kAirplaneModeNotification, 0));
  EXPECT_EQ(airplane(false), H::kStateWaitForCamped);
  ASSERT_GT(requests(), before);
  EXPECT_TRUE(lastRequest());
  // Off at the start: nothing is suspended.
  make();
  EXPECT_EQ(gps(true), H::kStateWaitForCamped);
}

TEST_F(GXCampOnlyHelperTest, LocationServicesMadeUnavailableSuspendAsDisabledOnesDo) {
  make();
  ASSERT_EQ(screen(false), H::kStateWaitForCamped);
  const size_t before = requests();
  EXPECT_EQ(locationServices(2), H::kStateSuspended);
  ASSERT_EQ(requests(), before + 1);
  EXPECT_FALSE(lastRequest());
  EXPECT_EQ(locationServices(1), H::kStateBackingOff);
}

TEST_F(GXCampOnlyHelperTest, ABasebandResetDropsRequestsUntilItEnds) {
  make();
  ASSERT_EQ(screen(false), H::kStateWaitForCamped);
  registration("RegisteredHome", H::kStateCamped);
  server().postBasebandMessage(tel::kBasebandResetStarted);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return state() == H::kStateBasebandInReset; }));

  GXLogCapture log;
  const size_t before = requests();
  in([](Probe* h) {
    h->enableCamping(false);
    return 0;
  });
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(state(), H::kStateBasebandInReset);
  helper->onBaseBandMessage(nullptr, 0x12345678u, 0);
  // Camping is off, so the end of the reset comes as the callback would
  // bring it: it re-evaluates, and the last request had succeeded.
  helper->onBaseBandMessage(nullptr, tel::kBasebandResetEnded, 0);
  EXPECT_EQ(state(), H::kStateCamped);
  EXPECT_EQ(requests(), before + 1);
  EXPECT_TRUE(lastRequest());
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("CAMP: baseband in reset. ignoring camp request [0]"));
  EXPECT_THAT(text, HasSubstr("CAMP: Unknown baseband message 305419896"));
  EXPECT_THAT(text, HasSubstr("CAMP: baseband in reset [0]"));
}

TEST_F(GXCampOnlyHelperTest, ASuspendFindingBothFlagsDependsOnTheState) {
  make();
  struct Case {
    H::CampingState (Probe::*handler)(H::CampingEvent);
    H::CampingState expected;
  };
  const Case cases[] = {
      {&Probe::handleState_kStateNotCamped, H::kStateBasebandInReset},
      {&Probe::handleState_kStateWaitForCamped, H::kStateBasebandInReset},
      {&Probe::handleState_kStateCamped, H::kStateSuspended},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in([&](Probe* h) {
                h->fSuspend = true;
                h->fBasebandInReset = true;
                const H::CampingState next = (h->*c.handler)(H::kEventSuspend);
                h->fSuspend = false;
                h->fBasebandInReset = false;
                return next;
              }),
              c.expected);
  }
}

TEST_F(GXCampOnlyHelperTest, InvalidClientsAndReasonsAreLoggedAndIgnored) {
  make();
  GXLogCapture log;
  EXPECT_EQ(in([](Probe* h) {
              h->voteForCamping(static_cast<H::CampingClient_Type>(2), true);
              h->suspendCamping(true, static_cast<H::CampingSuspendReason>(2));
              h->updateCampingStatus_deprecated(true);
              return h->state();
            }),
            H::kStateNotCamped);
  EXPECT_FALSE(in([](Probe* h) { return h->fSuspend; }));
  EXPECT_LT(in([](Probe* h) { return h->fVotes[1].time; }), 0);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("CAMP: invalid client type [2]. Ignoring camp request"));
  EXPECT_THAT(text, HasSubstr("CAMP: INVALID suspend reason [2]"));
  EXPECT_THAT(text, HasSubstr("CAMP: using deprecated api"));
}

TEST_F(GXCampOnlyHelperTest, DisabledByTheSettingItIgnoresVotesAndRegistersNothing) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GpsDisableCampOnly", true));
  GXLogCapture log;
  const size_t start = requests();
  make(false);
  EXPECT_EQ(in([](Probe* h) {
              h->voteForCamping(H::kCampingClientScreen, true);
              h->suspendCamping(true, H::kSuspendReasonAirplaneMode);
              return h->state();
            }),
            H::kStateNotInitialized);
  EXPECT_FALSE(in([](Probe* h) { return h->fDaemonStatusClient != nullptr || h->fTelephonyClient != nullptr; }));
  // Leaving camp-only mode is still asked for (the device may camp).
  ASSERT_EQ(requests(), start + 1);
  EXPECT_FALSE(lastRequest());
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("CAMP: DisableCampOnly = 1"));
  EXPECT_THAT(text, HasSubstr("CAMP: camping disabled. ignoring camping request"));
  EXPECT_THAT(text, HasSubstr("CAMP: no handler defined for state -1"));
  EXPECT_THAT(text, Not(HasSubstr("CAMP: registering for screen notificaitons")));
}

}  // namespace

/*
 * Drives the controller against the telephony server playing recorded modem events, with a manual
 * clock in place of real waiting. Each test writes a recording under a temporary root, starts the
 * server, and steps the clock past events and retry times. Controller state is read inside its
 * silo, while handler calls arrive in another silo and are awaited with heard(). The last test
 * goes through the service vendor instead of building a controller itself.
 */
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyController.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyControllerAdapter.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/power/PowerRegistry.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/TempPattern.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXEmergencyControllerAdapter>("GXEmergencyControllerAdapter"); }));

namespace tel = plat::telephony;
using V = plat::Value;

// The controller calls this in the handler silo while the test reads from its own thread, hence
// the mutex and the copy returned by states().
class RecordingHandler : public GXEmergencyController::Handler {
 public:
  void emergencyStateChange(int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  std::vector<int32_t> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> states_;
};

plat::ValueRef at(double t, const char* key, bool on) {
  return V::dictionary({{"Time", V::float64(t)}, {key, V::boolean(on)}});
}

// Returns ids rather than a count, so a test can tell one transaction kept throughout from one
// released and replaced.
std::vector<uint64_t> emergencyTransactions() {
  std::vector<uint64_t> ids;
  for (const auto& t : plat::power::heldTransactions())
    if (t.name == GXEmergencyController::kTransactionName) ids.push_back(t.id);
  return ids;
}

class GXEmergencyControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the buffer it is given, so the path is copied to root_
    // only after the call.
    std::string made = plat::testing::tempPattern("gxemg.XXXXXX");
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    root_ = made;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  // The controller is deleted in its silo, behind work already queued there. The wait is needed
  // because the final task refers to `m` and `done` on this stack frame. The server stops only
  // afterwards, so its going away does not start a reconnect.
  void TearDown() override {
    if (controller_) {
      std::mutex m;
      bool done = false;
      silo_->sync([&] {
        auto* c = controller_.release();
        c->shutdown([c, &m, &done] {
          delete c;
          std::lock_guard<std::mutex> lock(m);
          done = true;
        });
      });
      ASSERT_TRUE(plat::testing::eventually([&] {
        std::lock_guard<std::mutex> lock(m);
        return done;
      }));
    }
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }

  void record(const std::string& name, std::vector<plat::ValueRef> events) {
    ASSERT_TRUE(GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/" + name + ".plist",
                                 V::dictionary({{"ModemEvents", V::array(std::move(events))}})));
  }
  // The constructor makes its first connection attempt before returning, so when this returns a
  // refused attempt has already been counted.
  void makeController() {
    silo_->sync([&] { controller_ = std::make_unique<GXEmergencyController>(silo_); });
  }
  void watch(const std::shared_ptr<RecordingHandler>& handler) {
    silo_->sync([&] { controller_->startMonitoringEmergencyState(handler, handlerSilo_); });
  }
  // Runs `f` in the controller's silo and hands back its result, which must be
  // default-constructible because it is declared before the call fills it.
  template <typename F>
  auto inSilo(F f) {
    decltype(f()) result{};
    silo_->sync([&] { result = f(); });
    return result;
  }
  // Compares the whole history, not just the last value, so an extra or repeated state makes the
  // wait fail.
  bool heard(const std::shared_ptr<RecordingHandler>& handler, std::vector<int32_t> states) {
    return plat::testing::eventually([&] { return handler->states() == states; });
  }

  plat::ManualClock clock_;
  std::filesystem::path root_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXEmergencyControllerAdapterSilo");
  std::shared_ptr<GXSilo> handlerSilo_ = GXDispatchSilo::create("GXEmergencyHandlerSilo");
  std::unique_ptr<GXEmergencyController> controller_;
};

TEST_F(GXEmergencyControllerTest, ACallThenCallbackModeHoldOneTransactionUntilTheLastChange) {
  // Callback mode starts before the call is seen to end, so no read between
  // the two finds neither.
  record("call", {at(2, "EmergencyCall", true), at(5, "EmergencyCallbackMode", true), at(5, "EmergencyCall", false),
                  at(9, "EmergencyCallbackMode", false)});
  ASSERT_TRUE(tel::TelephonyServer::shared().start("call"));
  makeController();
  auto handler = std::make_shared<RecordingHandler>();
  auto same = handler;
  watch(handler);
  watch(same);  // in the set once
  // The second start sends the current state again, hence two zeros. The single 1 that follows
  // shows that the handler is in the set only once.
  ASSERT_TRUE(heard(handler, {0, 0}));

  clock_.advance(2.0);
  ASSERT_TRUE(heard(handler, {0, 0, 1}));
  const std::vector<uint64_t> held = emergencyTransactions();
  ASSERT_EQ(held.size(), 1u);
  auto late = std::make_shared<RecordingHandler>();
  watch(late);
  ASSERT_TRUE(heard(late, {1}));  // the current state at once

  clock_.advance(3.0);
  ASSERT_TRUE(heard(handler, {0, 0, 1, 2}));
  // The same id as during the call: going from 1 to 2 neither releases nor replaces the
  // transaction.
  EXPECT_EQ(emergencyTransactions(), held);
  clock_.advance(4.0);
  ASSERT_TRUE(heard(handler, {0, 0, 1, 2, 0}));
  ASSERT_TRUE(heard(late, {1, 2, 0}));
  EXPECT_TRUE(emergencyTransactions().empty());

  silo_->sync([&] { controller_->stopMonitoringEmergencyState(late); });
  EXPECT_EQ(late.use_count(), 1);  // released
}

// Times are on the manual clock: the call starts at 2, reads of its status fail from 3 until 7,
// the call ends at 4, and LTE mode lasts from 3 to 15. The mode starts during the call, so it
// shows only once the call is known to be over.
TEST_F(GXEmergencyControllerTest, LteModeIsReReadEveryFiveSecondsAndAFailedReadKeepsTheState) {
  record("lte", {at(2, "EmergencyCall", true), at(3, "E911OverLte", true),
                 V::dictionary({{"Time", V::float64(3)},
                                {"FailingEmergencyQueries", V::array({V::string("CopyEmergencyCallStatus")})}}),
                 at(4, "EmergencyCall", false),
                 V::dictionary({{"Time", V::float64(7)}, {"FailingEmergencyQueries", V::array()}}),
                 at(15, "E911OverLte", false)});
  ASSERT_TRUE(tel::TelephonyServer::shared().start("lte"));
  makeController();
  auto handler = std::make_shared<RecordingHandler>();
  watch(handler);
  clock_.advance(2.0);
  ASSERT_TRUE(heard(handler, {0, 1}));
  // The call ends while its status cannot be read: still 1, read again at 6
  // (fails again) and at 8.
  clock_.advance(2.0);
  // The retry must be booked while the clock stands at 4. Advancing earlier could book it from a
  // later time and shift the expected 6 and 8.
  ASSERT_TRUE(plat::testing::eventually([&] { return inSilo([&] { return controller_->rereadPending(); }); }));
  // At 7.5 the reads work again, but the next one is due at 8, so the state is still 1.
  clock_.advance(3.5);
  EXPECT_EQ(inSilo([&] { return controller_->state(); }), 1);
  clock_.advance(0.5);
  ASSERT_TRUE(heard(handler, {0, 1, 3}));
  // Re-read at 13 (still LTE) and at 18 (the mode ended at 15).
  clock_.advance(9.0);
  // At 17 the mode has been over for two seconds, yet the state stays 3 until the re-read at 18.
  EXPECT_EQ(inSilo([&] { return controller_->state(); }), 3);
  clock_.advance(1.0);
  ASSERT_TRUE(heard(handler, {0, 1, 3, 0}));
  EXPECT_TRUE(emergencyTransactions().empty());
}

// With no server the tries fall at 0, 2 and 6, and the next is due at 12. The server starts at 6,
// just after the third failure, so the controller is still unconnected at 11.9 and connects at 12.
TEST_F(GXEmergencyControllerTest, RetriesARefusedConnectionAndConnectsAgainAfterTheServerWentAway) {
  record("later", {at(10, "EmergencyCall", true)});
  makeController();
  EXPECT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), 1);
  clock_.advance(2.0);
  EXPECT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), 2);
  clock_.advance(4.0);
  EXPECT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), 3);
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start("later"));
  clock_.advance(5.9);
  EXPECT_FALSE(inSilo([&] { return controller_->isConnected(); }));
  clock_.advance(0.1);
  EXPECT_TRUE(inSilo([&] { return controller_->isConnected(); }));
  EXPECT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), 0);

  auto handler = std::make_shared<RecordingHandler>();
  watch(handler);
  server.setTime(10);
  ASSERT_TRUE(heard(handler, {0, 1}));

  // The server goes away during the call: 0, the transaction is given back,
  // and a restarted server's call is seen again.
  server.stop();
  ASSERT_TRUE(heard(handler, {0, 1, 0}));
  EXPECT_TRUE(emergencyTransactions().empty());
  // Losing the connection leads to an immediate try, which fails while the server is down. The
  // restart must wait for that failure, so that the 2 s retry is the one that connects.
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return inSilo([] { return GXEmergencyController::failedAttempts(); }) == 1; }));
  ASSERT_TRUE(server.start("later"));
  clock_.advance(2.0);
  EXPECT_TRUE(inSilo([&] { return controller_->isConnected(); }));
  server.setTime(10);
  ASSERT_TRUE(heard(handler, {0, 1, 0, 1}));
}

// The clock stops half a second before each retry to show that it does not come early. The
// thirtieth delay is exactly 60 s; from the thirty-first on, the uncapped value would be 62 s or
// more.
TEST_F(GXEmergencyControllerTest, TheRetryDelayStopsGrowingAtAMinute) {
  makeController();
  double elapsed = 0;
  for (int n = 1; n <= 40; ++n) {
    const double delay = std::min(60.0, n * 2.0);
    clock_.advance(delay - 0.5);
    ASSERT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), n) << "after " << elapsed;
    clock_.advance(0.5);
    elapsed += delay;
  }
  // The attempt made by the constructor plus the 40 retries of the loop.
  EXPECT_EQ(inSilo([] { return GXEmergencyController::failedAttempts(); }), 41);
}

// Through the vendor: a handler registered by proxy hears the state in its
// own silo, and retiring the service gives the transaction back.
TEST_F(GXEmergencyControllerTest, TheVendedServiceTellsAHandlerRegisteredThroughItsProxy) {
  record("call", {at(2, "EmergencyCall", true)});
  ASSERT_TRUE(tel::TelephonyServer::shared().start("call"));
  ASSERT_TRUE(GXServiceVendor::isServiceEnabled(GXEmergencyController::kServiceName));
  // The vendor's service owns the controller here. controller_ stays null, so TearDown has nothing
  // to shut down.
  auto proxy = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName);
  ASSERT_NE(proxy, nullptr);
  auto handler = std::make_shared<RecordingHandler>();
  proxy->async(&GXEmergencyControllerProtocol::startMonitoringEmergencyState,
               std::shared_ptr<GXEmergencyController::Handler>(handler), handlerSilo_);
  ASSERT_TRUE(heard(handler, {0}));
  clock_.advance(2.0);
  ASSERT_TRUE(heard(handler, {0, 1}));
  EXPECT_EQ(emergencyTransactions().size(), 1u);
  // The call is still going on, so the state never returns to 0. The transaction is given back
  // because the controller holding it is destroyed, and that happens in a queued task, hence the
  // wait.
  GXServiceVendor::retireServiceWithName(GXEmergencyController::kServiceName);
  EXPECT_TRUE(plat::testing::eventually([] { return emergencyTransactions().empty(); }));
}

}  // namespace

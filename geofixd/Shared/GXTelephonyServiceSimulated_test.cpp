#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXTelephonyServiceSimulated.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/clock/ManualClock.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/TempPattern.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
}));

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;
using Sim = GXTelephonyServiceSimulated;

const char* const kCellChanged = GXTelephonyService::kRegistrationCellChangedNotification;
const char* const kStatusChanged = GXTelephonyService::kRegistrationStatusChangedNotification;

class GXTelephonyServiceSimulatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the server's socket lies under it.
    std::string made = plat::testing::tempPattern("gxtelsim.XXXXXX");
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    root_ = made;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
    ASSERT_TRUE(tel::TelephonyServer::shared().start());
    // The service's clock follows the real one, shifted by what a test adds,
    // so the cell timer's own delays stay in step.
    silo_->sync([&] {
      service_ = std::make_unique<Sim>(silo_, 0, [this] { return GXCommonGetCurrentReferenceTime() + shift_.load(); });
      client_ = Client::createForService(
          service_.get(),
          [this](int32_t, const Notification& n, const NotificationData&, void*) {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back(n.name());
          },
          nullptr, silo_);
      for (const char* name : {kCellChanged, kStatusChanged, Sim::kSimulationNotification})
        client_->registerForNotification(Notification(name));
    });
    settle();
  }
  void TearDown() override {
    silo_->sync([&] {
      client_.reset();
      service_.reset();
    });
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }
  // Events of the stand-in server arrive asynchronously, over its socket.
  std::vector<std::string> takeWaiting(size_t count) { return takeAtLeast(count); }
  bool registeredNow() {
    bool registered = false;
    silo_->sync([&] { registered = service_->GXTelephonyService::getIsRegisteredOnCell(); });
    return registered;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) silo_->sync([] {});
  }
  std::vector<std::string> take() {
    settle();
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(heard_);
  }
  // Waits for `count` notifications in all (the cell timer runs on its own).
  std::vector<std::string> takeAtLeast(size_t count) {
    std::vector<std::string> all;
    plat::testing::eventually([&] {
      for (auto& n : take()) all.push_back(n);
      return all.size() >= count;
    });
    return all;
  }
  struct Answers {
    bool statusOk, mccOk, lastOk, mncOk, lacCiOk;
    std::string status;
    int32_t mcc, last, mnc, lac, ci;
  };
  Answers ask() {
    Answers a{};
    silo_->sync([&] {
      a.statusOk = service_->getRegistrationStatus(a.status);
      a.mccOk = service_->getServingMcc(a.mcc);
      a.lastOk = service_->getLastKnownServingMcc(a.last);
      a.mncOk = service_->getServingMnc(a.mnc);
      a.lacCiOk = service_->getServingCellLacCi(a.lac, a.ci);
    });
    return a;
  }
  static bool eventually(const std::function<bool()>& done) { return plat::testing::eventually(done); }
  int32_t servingMcc() {
    int32_t mcc = -1;
    silo_->sync([&] { service_->getServingMcc(mcc); });
    return mcc;
  }

  std::filesystem::path root_;
  std::atomic<double> shift_{0};
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXTelephonyServiceSimulatedTestSilo");
  std::unique_ptr<Sim> service_;
  std::unique_ptr<Client> client_;
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

TEST_F(GXTelephonyServiceSimulatedTest, IdleOverridesAnswerAsTheRealService) {
  // Injected data alone changes nothing while no simulation runs.
  service_->appendSimulatedCells({{0.0, {1, 2, 3, 4}}});
  service_->setRegistered(false);
  Answers a = ask();
  EXPECT_TRUE(a.statusOk && a.mccOk && a.lastOk && a.mncOk && a.lacCiOk);
  EXPECT_EQ(a.status, GXTelephonyService::kStatusRegisteredHome);
  EXPECT_EQ(std::vector<int32_t>({a.mcc, a.last, a.mnc, a.lac, a.ci}),
            std::vector<int32_t>({310, 310, 410, 7, 1234}));  // the recording's serving LTE cell
  EXPECT_FALSE(service_->isSimulating());
  EXPECT_EQ(service_->nextCellCheckTime(), GXTimer::kNever);
  tel::TelephonyServer::shared().post(kStatusChanged, nullptr);
  EXPECT_EQ(takeWaiting(1), std::vector<std::string>{kStatusChanged});
}

TEST_F(GXTelephonyServiceSimulatedTest, SimulationHoldsBackRealEventsAndForcesAnswers) {
  service_->startSimulation();
  service_->startSimulation();  // a second start changes nothing
  EXPECT_TRUE(service_->isSimulating());
  service_->appendSimulatedCells({{5.0, {262, 1, 0x1a, 0x2b}}});
  service_->setRegistered(false);
  silo_->sync([&] { service_->enableWakeOnCellChange(); });
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  server.post(kStatusChanged, nullptr);  // held back
  server.stop();                         // Disconnected held back too
  ASSERT_TRUE(eventually([&] { return !registeredNow(); }));
  server.start();
  // The wake assertion is made again when the server reports ready, just
  // before Connected would be posted: Connected is held back as well.
  ASSERT_TRUE(eventually([&] { return server.wakeAssertionCount() == 1; }));
  EXPECT_EQ(take(), (std::vector<std::string>{Sim::kSimulationNotification, kCellChanged}));

  Answers a = ask();
  EXPECT_TRUE(a.statusOk);
  EXPECT_EQ(a.status, GXTelephonyService::kStatusNotRegistered);
  EXPECT_FALSE(a.mccOk);  // the simulated values, but not registered
  EXPECT_FALSE(a.mncOk);
  EXPECT_FALSE(a.lacCiOk);
  EXPECT_TRUE(a.lastOk);  // registration does not matter here
  EXPECT_EQ(std::vector<int32_t>({a.mcc, a.last, a.mnc, a.lac, a.ci}),
            std::vector<int32_t>({262, 262, 1, 0x1a, 0x2b}));
  service_->setRegistered(true);
  a = ask();
  EXPECT_TRUE(a.mccOk && a.mncOk && a.lacCiOk);
  EXPECT_EQ(a.status, GXTelephonyService::kStatusRegisteredHome);
  bool registered = false;
  silo_->sync([&] { registered = service_->getIsRegisteredOnCell(); });
  EXPECT_TRUE(registered);  // keeps its real behaviour

  service_->stopSimulation();
  service_->stopSimulation();
  EXPECT_EQ(take(), std::vector<std::string>{Sim::kSimulationNotification});
  EXPECT_EQ(servingMcc(), 310);  // the real answer again
  tel::TelephonyServer::shared().post(kStatusChanged, nullptr);
  EXPECT_EQ(takeWaiting(1), std::vector<std::string>{kStatusChanged});
  service_->startSimulation();  // injected data survived the stop
  EXPECT_EQ(take(), std::vector<std::string>{Sim::kSimulationNotification});
  EXPECT_EQ(servingMcc(), 262);
}

TEST_F(GXTelephonyServiceSimulatedTest, CellsFallDueInTimeOrderOneAtATime) {
  // Held, so the cell timer's second to the next cell cannot run out before
  // the test looks: only the shift moves the service's time.
  plat::ManualClock clock;
  service_->startSimulation();
  take();
  service_->appendSimulatedCells({{100.0, {1, 1, 1, 1}}, {110.0, {2, 2, 2, 2}}, {110.0, {3, 3, 3, 3}}});
  EXPECT_EQ(take(), std::vector<std::string>{kCellChanged});  // the first at once
  EXPECT_EQ(servingMcc(), 1);
  EXPECT_NE(service_->nextCellCheckTime(), GXTimer::kNever);  // armed for the next, 10 s on

  shift_ = 9.0;
  service_->checkNextCell();
  EXPECT_TRUE(take().empty());
  shift_ = 10.0;
  service_->checkNextCell();
  // The second now; the third is overdue too and follows at the next firing,
  // which comes at once.
  EXPECT_EQ(takeAtLeast(2), (std::vector<std::string>{kCellChanged, kCellChanged}));
  EXPECT_EQ(servingMcc(), 3);
  EXPECT_EQ(service_->nextCellCheckTime(), GXTimer::kNever);  // parked after the last
}

TEST_F(GXTelephonyServiceSimulatedTest, CellsQueuedWhileIdleCountFromQueuingAndFollowOnStart) {
  service_->appendSimulatedCells({{0.0, {1, 1, 1, 1}}, {1.0, {2, 2, 2, 2}}, {2.0, {3, 3, 3, 3}}, {60.0, {4, 4, 4, 4}}});
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(service_->nextCellCheckTime(), GXTimer::kNever);
  shift_ = 5.0;
  service_->startSimulation();
  std::vector<std::string> heard = takeAtLeast(4);
  EXPECT_EQ(heard, (std::vector<std::string>{Sim::kSimulationNotification, kCellChanged, kCellChanged, kCellChanged}));
  EXPECT_EQ(servingMcc(), 3);  // the one at 60 s is not due yet
  service_->clearSimulatedCells();
  service_->stopSimulation();
  EXPECT_EQ(service_->nextCellCheckTime(), GXTimer::kNever);
}

TEST(GXTelephonyServiceSimulatedVended, AdapterVendsTheSimulatedInstanceAndClientsHearIt) {
  auto root = std::filesystem::temp_directory_path() / ("gxtelsimv." + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  Sim* sim = Sim::instance();
  ASSERT_NE(sim, nullptr);
  bool same = false;
  GXTelephonyService::doSync([&](GXTelephonyService* s) { same = s == sim && s->isConnected(); });
  EXPECT_TRUE(same);

  auto listener = GXDispatchSilo::create("GXTelephonyServiceSimulatedListener");
  std::mutex mutex;
  std::vector<std::string> heard;
  std::unique_ptr<Client> client;
  listener->sync([&] {
    client = Client::create(
        [&](int32_t, const Notification& n, const NotificationData&, void*) {
          std::lock_guard<std::mutex> lock(mutex);
          heard.push_back(n.name());
        },
        nullptr, listener);
    client->registerForNotification(Notification(Sim::kSimulationNotification));
  });
  auto wait = [&](size_t count) {
    plat::testing::eventually([&] {
      listener->sync([] {});
      std::lock_guard<std::mutex> lock(mutex);
      return heard.size() >= count;
    });
    std::lock_guard<std::mutex> lock(mutex);
    return heard;
  };
  // The client's registrations travel through the vendor's proxy; a restart
  // of the stand-in server is heard through them.
  GXTelephonyService::doSync([](GXTelephonyService*) {});
  tel::TelephonyServer::shared().stop();
  tel::TelephonyServer::shared().start();
  EXPECT_EQ(wait(2), (std::vector<std::string>{GXTelephonyService::kDisconnectedNotification,
                                               GXTelephonyService::kConnectedNotification}));
  sim->startSimulation();  // from this thread: runs in the service's silo
  sim->stopSimulation();
  EXPECT_EQ(wait(4).size(), 4u);
  EXPECT_EQ(heard[2], Sim::kSimulationNotification);
  EXPECT_EQ(heard[3], Sim::kSimulationNotification);
  EXPECT_TRUE(GXTelephonyService::queryIsRegisteredOnCell());  // asked through the vendor
  listener->sync([&] { client.reset(); });
  tel::TelephonyServer::shared().stop();
  std::filesystem::remove_all(root);
}

}  // namespace

/*
 * Drives the telephony service against a local server that replays recordings, and checks what the
 * queries return, which notifications a client hears and what reaches the server. Service and
 * client share one silo: the test body enters it through in() and waits outside with settle() or
 * by polling, because server events come over a socket. Start order matters: with the server
 * started before make(), Connected goes out before the client registers and is not heard, while a
 * server started later is found by a retry timer that tests drive with ManualClock. A derived
 * fixture swaps recordings under a live connection to feed chosen modem answers. The two plain
 * tests at the end need neither server nor silo.
 */
#include "geofixd/Shared/GXTelephonyService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>


#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/device/DeviceInfo.h"
#include "platform/telephony/TelephonyRecording.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/telephony/BasebandController.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/TempPattern.h"
#include "platform/clock/ManualClock.h"

namespace {

using namespace GXTelephonyService_Type;
namespace tel = plat::telephony;

// One delivery to the client's callback. Entries are appended in order of arrival, so tests can
// compare the whole sequence and thereby also prove that nothing else was heard.
struct Heard {
  std::string name;
  plat::ValueRef info;
};

// Owns one service, one client and the list of what the client heard. The server is a shared
// singleton that a test starts itself, before or after make() depending on whether it wants a
// service that begins connected.
class GXTelephonyServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short name: the server's socket lies below it, and a socket path has
    // room for about 108 bytes.
    std::string made = plat::testing::tempPattern("gxtel.XXXXXX");
    // mkdtemp writes the final name into the buffer it is given, so root_ is taken from it
    // afterwards.
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    root_ = made;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
  }
  // The order counts: the service goes first so that stopping the server is not reported to it,
  // and the directory goes last because the server still uses its socket there until it stops.
  void TearDown() override {
    drop();
    tel::TelephonyServer::shared().stop();
    std::filesystem::remove_all(root_);
  }

  // The service in its silo, with a client in the same silo registered for
  // the own notifications and for `names`.
  void make(int hardwareType = 0, std::vector<std::string> names = {}) {
    // Construction and registration both happen inside the silo. The closing settle() lets the
    // work they queue finish, so a test continues with the client's registrations in place.
    silo_->sync([&] {
      service_ = std::make_unique<GXTelephonyService>(silo_, hardwareType);
      client_ = Client::createForService(
          service_.get(),
          [this](int32_t, const Notification& n, const NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_.push_back({n.name(), d.info});
          },
          nullptr, silo_);
      for (const std::string& name : names) client_->registerForNotification(Notification(name));
    });
    settle();
  }
  // Does nothing without a service, so a test may call it early and TearDown may call it again.
  // The client goes first because it was created from the raw service pointer.
  void drop() {
    if (!service_) return;
    silo_->sync([&] {
      client_.reset();
      service_.reset();
    });
  }
  // An empty sync returns after the work queued ahead of it. Repeating it four times also covers
  // work that queues further work, a few steps deep; it does not wait for events still on their
  // way from the server.
  void settle() {
    for (int i = 0; i < 4; ++i) silo_->sync([] {});
  }
  void in(const std::function<void(GXTelephonyService&)>& f) {
    silo_->sync([&] { f(*service_); });
  }
  // Settles before taking the lock, because the callback needs the same mutex to record what is
  // still queued. Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> heard() {
    settle();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Heard& h : heard_) names.push_back(h.name);
    return names;
  }
  // The stand-in server is another end of a socket: its events arrive
  // asynchronously.
  static bool eventually(const std::function<bool()>& done) { return plat::testing::eventually(done); }
  // Starts at -2, a value no test expects, so it cannot be mistaken for the -1 seen without a
  // connection or for the 0 and 1 that real reports give.
  int transmitStatus() {
    int status = -2;
    in([&](GXTelephonyService& s) { status = s.getCellTransmitStatus(); });
    return status;
  }
  // The count is cumulative over the whole test, and more than count also satisfies it. Tests that
  // care about extra notifications compare the full list or its size afterwards.
  bool waitFor(size_t count) {
    return plat::testing::eventually([&] { return heard().size() >= count; });
  }

  std::filesystem::path root_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXTelephonyServiceTestSilo");
  // Members are destroyed in reverse order, so mutex_ and heard_ would go before the client whose
  // callback uses them. TearDown avoids that by emptying client_ and service_ through drop()
  // first.
  std::unique_ptr<GXTelephonyService> service_;
  std::unique_ptr<Client> client_;
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

TEST_F(GXTelephonyServiceTest, RetriesWhileServerAwayThenPostsConnected) {
  // Must exist before make(), since the service arms its retry timer while it is being set up and
  // that timer has to follow this clock.
  plat::ManualClock clock;
  make(0, {GXTelephonyService::kRegistrationStatusChangedNotification});
  in([](GXTelephonyService& s) {
    EXPECT_FALSE(s.isConnected());
    std::vector<GXCell> cells{GXCell()};
    EXPECT_FALSE(s.getServingCells(cells, true));
    EXPECT_FALSE(s.getIsRegisteredOnCell());
    std::vector<CdmaCell> cdma{CdmaCell()};
    EXPECT_FALSE(s.getCellsCdma(cdma));
    EXPECT_EQ(cdma.size(), 1u);  // left as it was without a connection
  });
  EXPECT_TRUE(heard().empty());

  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  // Together the two steps make exactly one second: at 0.999 the retry must not have run although
  // the server is already up, and the last 0.001 makes it due.
  clock.advance(0.999);
  in([](GXTelephonyService& s) { EXPECT_FALSE(s.isConnected()) << "no retry before its second"; });
  clock.advance(0.001);
  ASSERT_TRUE(waitFor(1));  // the retry connects; Connected arrives from the server
  EXPECT_EQ(heard(), (std::vector<std::string>{GXTelephonyService::kConnectedNotification}));
  in([](GXTelephonyService& s) {
    EXPECT_TRUE(s.isConnected());
    EXPECT_TRUE(s.getIsRegisteredOnCell());
    EXPECT_EQ(s.getCurrentRadioAccessTechnology(), kRatLTE);
  });
  // A registration made before the connection existed reaches the server.
  tel::TelephonyServer::shared().post(GXTelephonyService::kRegistrationStatusChangedNotification, nullptr);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(heard().back(), GXTelephonyService::kRegistrationStatusChangedNotification);
  in([](GXTelephonyService& s) { s.shutdown(); });
  EXPECT_EQ(heard().size(), 2u);  // shutdown posts nothing
}

// No manual clock here: the connection was established once, so it is left to come back in real
// time. The test follows what survives the outage (the wake request, the registrations) and what
// does not (the transmit status, the live assertion).
TEST_F(GXTelephonyServiceTest, ServerRestartPostsDisconnectedThenConnected) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  make(0, {tel::kRadioTransmitNotification, "other"});
  // A channel value of 2 must read as status 1, so the status is a yes or no and not the raw
  // number. Elsewhere 1 also gives 1, and 0 gives 0.
  server.post(tel::kRadioTransmitNotification, plat::Value::dictionary({{"DedicatedChannel", plat::Value::int32(2)}}));
  // Nobody registered for this name, so it must be missing from the exact list compared below.
  server.post("unrequested", nullptr);
  ASSERT_TRUE(eventually([&] { return transmitStatus() == 1; }));
  in([](GXTelephonyService& s) { s.enableWakeOnCellChange(); });
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 1);
  EXPECT_EQ(server.wakeAssertionCount(), 1);
  server.stop();
  // Losing the server releases the assertion, but the request for it stays enabled, as checked
  // just below. That remembered request is what brings the assertion back after the restart.
  ASSERT_TRUE(eventually([] { return tel::WakeAssertion::liveCount() == 0; }));
  // The status must fall back to -1 and not keep the 1 from before, which nobody could confirm
  // while the server is away.
  EXPECT_EQ(transmitStatus(), -1);
  in([](GXTelephonyService& s) {
    EXPECT_TRUE(s.isWakeOnCellChangeEnabled());
    std::vector<GXCell> cells;
    EXPECT_FALSE(s.getServingCells(cells, false));  // the server is away
  });
  server.start();
  // The three are the transmit indicator, Disconnected and Connected.
  ASSERT_TRUE(waitFor(3));  // the connection comes back by itself
  // This message must post nothing, while the one sent next posts Reset; the list below therefore
  // holds a single Reset.
  in([](GXTelephonyService& s) { s.handleBasebandMessage(0x1234); });
  service_->handleBasebandMessage(0xe3ff8000);  // from outside: forwarded into the silo
  // Connected is posted before the client's registrations arrive: it hears
  // the server's events and the restart, not the first connection.
  EXPECT_EQ(heard(), (std::vector<std::string>{tel::kRadioTransmitNotification,
                                               GXTelephonyService::kDisconnectedNotification,
                                               GXTelephonyService::kConnectedNotification,
                                               GXTelephonyService::kResetNotification}));
  in([](GXTelephonyService& s) {
    std::vector<GXCell> cells;
    EXPECT_TRUE(s.getServingCells(cells, false));
  });
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 1);  // back after ready
  EXPECT_EQ(server.wakeAssertionCount(), 1);
  in([](GXTelephonyService& s) { s.disableWakeOnCellChange(); });
  EXPECT_EQ(tel::WakeAssertion::liveCount(), 0);
  // The local count drops at once, but the server learns of the release over the socket, so its
  // own count has to be polled.
  EXPECT_TRUE(eventually([&] { return server.wakeAssertionCount() == 0; }));
}

// The service listens to the radio transmit indicator itself: a client that
// leaves it must not take it away from the service.
TEST_F(GXTelephonyServiceTest, TransmitIndicatorStaysRegisteredWithoutClients) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  make(0, {tel::kRadioTransmitNotification});
  auto dedicated = [](int32_t value) { return plat::Value::dictionary({{"DedicatedChannel", plat::Value::int32(value)}}); };
  server.post(tel::kRadioTransmitNotification, dedicated(1));
  ASSERT_TRUE(eventually([&] { return transmitStatus() == 1; }));
  silo_->sync([&] { client_->unregisterForNotification(Notification(tel::kRadioTransmitNotification)); });
  settle();
  // post() returns how many receivers it reached. With the client unregistered, the 1 that remains
  // is the service's own registration.
  EXPECT_EQ(server.post(tel::kRadioTransmitNotification, dedicated(0)), 1u) << "the service no longer hears it";
  EXPECT_TRUE(eventually([&] { return transmitStatus() == 0; })) << "transmit status left stale";
}

// The server reports temperature periodically while a client wants it: the period goes from 0 to
// kTemperaturePeriod on registration and back to 0 when that client leaves.
TEST_F(GXTelephonyServiceTest, TemperatureReportsFollowTheirClients) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  make();
  EXPECT_EQ(server.temperaturePeriod(), 0);
  Notification temperature(GXTelephonyService::kTemperatureIndicatorNotification);
  silo_->sync([&] { client_->registerForNotification(temperature); });
  settle();
  EXPECT_EQ(server.temperaturePeriod(), GXTelephonyService::kTemperaturePeriod);
  silo_->sync([&] { client_->unregisterForNotification(temperature); });
  settle();
  EXPECT_EQ(server.temperaturePeriod(), 0);
  // Counted relative to the start. One dump comes from calling dumpLog() directly and one from the
  // local notification, hence the + 2 below.
  const int dumps = server.dumpCount();
  in([](GXTelephonyService& s) { EXPECT_TRUE(s.dumpLog("test")); });
  plat::LocalNotificationCenter::shared().post("com.zarvo.geofixd.DumpDiagnostics");
  settle();
  EXPECT_EQ(server.dumpCount(), dumps + 2);
}

// Compares cells as text, so each field of a record is checked at once, and reads the same
// recording through the serving, detected and CDMA queries to show where their results differ.
TEST_F(GXTelephonyServiceTest, ReadsCellsOfEveryTechnologyFromTheRecording) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  make();
  in([&](GXTelephonyService& service) {
    const std::string lte =
        "[ MCC=310 AND MNC=410 AND TAC=7 AND CI=1234 AND UARFCN=5230 AND PID=101 AND RSCP=-95 AND ECN0=-10 AND "
        "BANDINFO=13 ]";
    const std::string umts = "[ MCC=310 AND MNC=410 AND LAC=12 AND CI=5678 AND UARFCN=4385 AND PSC=220 AND RSCP=-80 AND ECN0=-6 ]";
    const std::string gsm = "[ MCC=310 AND MNC=410 AND LAC=12 AND CI=91 AND UARFCN=128 AND PSC=5 AND RSCP=-1 AND ECN0=-1 ]";
    const std::string cdma1x =
        "[ MCC=310 AND SID=4145 AND NID=12 AND BSID=7001 AND ZONEID=3 AND PNOFFSET=48 AND RSCP=0 AND ECN0=0 AND "
        "BANDCLASS=1 AND CHANNEL=384 AND SectorID='00a1' ]";
    // Takes the MCC as a parameter because the same cell reads differently by query: 310 through
    // getServingCells(), where the derived MCC is applied, and -1 through getCellsCdma(), where it
    // is not.
    auto evdo = [](int mcc) {
      return "[ MCC=" + std::to_string(mcc) +
             " AND SID=4145 AND NID=12 AND BSID=7002 AND ZONEID=-1 AND PNOFFSET=96 AND RSCP=0 AND ECN0=0 AND "
             "BANDCLASS=0 AND CHANNEL=25 AND SectorID='' ]";
    };
    // Picks the record that matches the technology before printing it. UMTS has no case of its own
    // and shares the GSM record through the default.
    auto recordText = [](const GXCell& cell) {
      switch (cell.getRat()) {
        case kRatLTE: return cell.lteCell().toString();
        case kRatSCDMA: return cell.scdmaCell().toString();
        case kRatCDMA1x: case kRatCDMAEVDO: case kRatCDMAHybrid: return cell.cdmaCell().toString();
        default: return cell.gsmCell().toString();
      }
    };

    std::vector<GXCell> cells;
    ASSERT_TRUE(service.getServingCells(cells, false));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(recordText(cells[0]), lte);
    EXPECT_EQ(recordText(cells[1]), cdma1x);  // derived MCC applied
    EXPECT_NE(cells[0].toString().find(lte), std::string::npos);

    // Passes the vector still holding two cells. Getting 5 here and 3 from the detected query
    // shows that these calls replace the contents; the direct method tested further down appends
    // instead.
    ASSERT_TRUE(service.getServingCells(cells, true));
    ASSERT_EQ(cells.size(), 5u);  // server order, neighbours included
    EXPECT_EQ(cells[1].getRat(), kRatUMTS);
    EXPECT_EQ(recordText(cells[1]), umts);
    EXPECT_EQ(recordText(cells[2]), gsm);
    EXPECT_EQ(cells[4].getRat(), kRatCDMAEVDO);
    EXPECT_EQ(recordText(cells[4]), evdo(310));

    ASSERT_TRUE(service.getDetectedCells(cells));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(recordText(cells[0]), "[ MCC=310 AND MNC=410 AND LAC=13 AND CI=93 AND UARFCN=4360 AND PSC=11 AND RSCP=-1 AND ECN0=-1 ]");
    EXPECT_EQ(cells[1].getRat(), kRatSCDMA);
    EXPECT_EQ(recordText(cells[1]), "[ MCC=460 AND MNC=0 AND LAC=14 AND CI=94 AND UARFCN=10055 AND PSC=30 AND RSCP=-1 AND ECN0=-1 ]");
    EXPECT_EQ(cells[2].getRat(), kRatCDMAHybrid);
    EXPECT_EQ(cells[2].cdmaCell().firstDerivedMcc(), 310);

    std::vector<CdmaCell> cdma;
    ASSERT_TRUE(service.getCellsCdma(cdma));
    ASSERT_EQ(cdma.size(), 3u);
    EXPECT_EQ(cdma[0].toString(), cdma1x);
    EXPECT_EQ(cdma[1].toString(), evdo(-1));  // derived MCCs go to CDMA 1x only here
    // The serving CDMA cell is the 1x one, BSID 7001, and not the EV-DO cell with BSID 7002 that
    // is in the same list.
    CdmaCell serving;
    EXPECT_TRUE(service.getServingCdmaCell(serving));
    EXPECT_EQ(serving.SID, 4145);
    EXPECT_EQ(serving.BSID, 7001);
  });
  // These answers match the serving LTE cell above, whose TAC of 7 is handed out in the place of
  // the LAC.
  in([](GXTelephonyService& s) {
    int32_t mcc = -1, mnc = -1, lac = -1, ci = -1;
    EXPECT_TRUE(s.getServingMcc(mcc));
    EXPECT_TRUE(s.getServingMnc(mnc));
    EXPECT_TRUE(s.getServingCellLacCi(lac, ci));
    EXPECT_EQ(std::vector<int32_t>({mcc, mnc, lac, ci}), std::vector<int32_t>({310, 410, 7, 1234}));
  });
}

// Hardware type 9 makes the service ask for the serving cell directly and not read the monitor
// array. That way has no detected cells, and it gives no serving cell here because the default
// recording's current technology is LTE.
TEST_F(GXTelephonyServiceTest, DirectMethodHardwareRefusesDetectedCells) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  make(9);
  in([](GXTelephonyService& s) {
    std::vector<GXCell> cells;
    EXPECT_FALSE(s.getDetectedCells(cells));
    EXPECT_FALSE(s.getServingCells(cells, true));
  });
}

// A temperature client that registered while the server could not be asked
// gets its periodic reports once the server can be.
TEST_F(GXTelephonyServiceTest, TemperatureAskedWhileAwayStartsOnReady) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  plat::ManualClock clock;
  make(0, {GXTelephonyService::kTemperatureIndicatorNotification});  // no server yet
  ASSERT_TRUE(server.start());
  // One second is the retry delay of a service that has not reached the server yet. After a
  // connection has been lost, the shorter interval used further down applies.
  clock.advance(1.0);
  ASSERT_TRUE(waitFor(1));  // Connected
  EXPECT_EQ(server.temperaturePeriod(), GXTelephonyService::kTemperaturePeriod);

  Notification temperature(GXTelephonyService::kTemperatureIndicatorNotification);
  // Withdraws the request before the outage, so the period seen after the reconnect can come only
  // from the registration made while the server was away.
  silo_->sync([&] { client_->unregisterForNotification(temperature); });
  settle();
  EXPECT_EQ(server.temperaturePeriod(), 0);
  server.stop();
  ASSERT_TRUE(waitFor(2));  // Disconnected
  // The server cannot take the request now, but the client's registration still stands in the
  // service, which asks again once the connection is ready.
  silo_->sync([&] { client_->registerForNotification(temperature); });  // refused: the server is away
  settle();
  ASSERT_TRUE(server.start());
  clock.advance(0.1);  // the connection's reconnect interval
  ASSERT_TRUE(waitFor(3));  // Connected again
  EXPECT_EQ(server.temperaturePeriod(), GXTelephonyService::kTemperaturePeriod);
}

TEST_F(GXTelephonyServiceTest, RefreshingTheCellMonitorIsLogged) {
  ASSERT_TRUE(tel::TelephonyServer::shared().start());
  make();
  // Created before the call, since it has to be in place when the line is written.
  GXLogCapture log;
  in([](GXTelephonyService& s) { EXPECT_TRUE(s.refreshCellMonitor()); });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Refresh Cell Monitor\n"));
}

TEST_F(GXTelephonyServiceTest, ABasebandResetPostsReset) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  ASSERT_TRUE(server.start());
  make();  // its client came after Connected: it hears only what follows
  // Sent before the real reset on purpose: messages arrive in order, so if this one also posted
  // Reset, the exact list below would hold more than one entry.
  server.postBasebandMessage(tel::kBasebandResetEnded);  // not a reset: ignored
  server.postBasebandMessage(tel::kBasebandResetStarted);
  // Waits by running the main loop, because baseband messages are delivered there; merely polling
  // on this thread would keep them from arriving.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !heard().empty(); }));
  EXPECT_EQ(heard(), (std::vector<std::string>{GXTelephonyService::kResetNotification}));
  in([](GXTelephonyService& s) { s.shutdown(); });
  // Messages arrive in order: once another reference has the next reset, the
  // service would have had it too.
  auto witness = tel::BasebandController::create();
  // Atomic because the callback increments it while the waiting condition reads it.
  std::atomic<int> witnessed{0};
  ASSERT_TRUE(witness->registerForMessages([&](uint32_t, int64_t) { ++witnessed; }));
  server.postBasebandMessage(tel::kBasebandResetStarted);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return witnessed > 0; }));
  EXPECT_EQ(heard().size(), 1u);  // none once shut down
}

// Covers two ways to stop: shutdown() must disarm the pending retry, and destroying the service
// must leave nothing that a later server stop or start could call into.
TEST_F(GXTelephonyServiceTest, ShutdownStopsRetryingAndLateServerEventsAreDropped) {
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  plat::ManualClock clock;
  make();  // server away: the retry timer is armed
  in([](GXTelephonyService& s) { s.shutdown(); });
  ASSERT_TRUE(server.start());
  // The server is up by now, so a timer still armed would connect and the check below would see
  // it.
  clock.advance(60.0);  // far past the retry time
  in([](GXTelephonyService& s) { EXPECT_FALSE(s.isConnected()); });
  drop();
  server.stop();  // the dead service's connection hears nothing
  server.start();
  make();
  EXPECT_TRUE(heard().empty());  // Connected went out before the client registered
}

// ---- modem queries and cell tracking, over the stand-in server ----

// A recording named `name`: a registered modem with one serving LTE cell and
// every modem answer, then `changes` (a null value removes the key).
void writeRecording(const std::string& name, std::vector<std::pair<std::string, plat::ValueRef>> changes) {
  using V = plat::Value;
  // The base answers are rebuilt on each call, so changes never add up from one recording to the
  // next. MCC and MNC are recorded as text while LAC and cell id are numbers, which is why some
  // tests can feed malformed code texts.
  plat::ValueRef root = V::dictionary({
      {"RegistrationStatus", V::string("RegisteredHome")},
      {"RadioTechnology", V::string("RatLTE")},
      {"IMSI", V::string("001010000000001")},
      {"OperatorName", V::string("Test Mobile")},
      {"ServingMCC", V::string("310")},
      {"ServingMNC", V::string("410")},
      {"LAC", V::int32(7)},
      {"CellId", V::int32(1234)},
      {"SignalStrength", V::array({V::int32(-90), V::int32(2), V::int32(0)})},
      {"SIMStatus", V::string("SIMReady")},
      {"DataIndicator", V::string("3G")},
      {"AllowedRadioMode", V::string("RatLTE")},
      {"EmergencyCallStatus", V::int32(1)},
      {"RegistrationInfo", V::dictionary({{"CampOnly", V::int32(0)}})},
      {"UplinkFrequency", V::int64(1710000000)},
      {"UplinkBandwidth", V::int32(20000000)},
  });
  for (auto& [key, value] : changes) {
    if (value) root->setEntry(key, value);
    else root->removeEntry(key);
  }
  ASSERT_TRUE(GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/" + name + ".plist", root));
}

// Changes modem answers in the middle of a test without a new service. The first serve() starts
// the server before creating the service, so the service finds it at once; later calls swap the
// recording and keep the service with its state.
class GXTelephonyModemTest : public GXTelephonyServiceTest {
 protected:
  // Serves `changes` over the running server (the recording is swapped in
  // place, the connection stays).
  void serve(std::vector<std::pair<std::string, plat::ValueRef>> changes) {
    // Appended rather than concatenated: GCC 12 warns falsely (-Wrestrict) on
    // a literal plus a temporary in optimized builds.
    std::string name = "r";
    // A new name for each call (r0, r1 and so on), so a recording already being served is not
    // overwritten.
    name += std::to_string(served_++);
    writeRecording(name, std::move(changes));
    ASSERT_TRUE(tel::TelephonyServer::shared().start(name));
    // Builds the service with hardware type 0. A test that needs another type starts the server
    // and calls make() itself.
    if (!service_) make();
  }
  int served_ = 0;
};

// First reads the plain recording, where most queries succeed, then runs a table of single
// deviations. Many rows preset the output with an odd value, because getters differ in whether
// they write it on failure.
TEST_F(GXTelephonyModemTest, QueriesAnswerFromTheModemRecording) {
  using V = plat::Value;
  serve({});
  in([](GXTelephonyService& s) {
    std::string text;
    EXPECT_TRUE(s.getImsi(text));
    EXPECT_EQ(text, "001010000000001");
    EXPECT_TRUE(s.getServingOperator(text));
    EXPECT_EQ(text, "Test Mobile");
    EXPECT_FALSE(s.getPhoneNumber(text)) << "no recorded answer fails like the server";
    int32_t mcc = -1, strength = 0;
    EXPECT_TRUE(s.getServingMcc(mcc));
    EXPECT_EQ(mcc, 310);
    EXPECT_TRUE(s.getSignalStrength(strength));
    EXPECT_EQ(strength, -90);
    bool emergency = false;
    EXPECT_TRUE(s.getEmergencyCallStatus(emergency));
    EXPECT_TRUE(emergency);
    float hz = 0, width = 0;
    EXPECT_TRUE(s.getUplinkFreqencyInfo(hz, width));
    EXPECT_FLOAT_EQ(hz, 1.71e9f);
    EXPECT_FLOAT_EQ(width, 2e7f);
    EXPECT_EQ(s.getRegistrationStatusCode(), 4);
    EXPECT_EQ(s.getDataAccessTechnology(), kDataAccessTechnology3G);
    Cell cell;
    EXPECT_TRUE(s.getServingCellIdentity(cell));
    EXPECT_EQ(std::vector<int32_t>({cell.MCC, cell.MNC, cell.LAC, cell.CI}), std::vector<int32_t>({310, 410, 7, 1234}));
    EXPECT_TRUE(s.refreshNetworkTime(true));
    EXPECT_TRUE(s.refreshNetworkTime(false));
    EXPECT_TRUE(s.resetModem("baseband positioning stuck"));
    EXPECT_TRUE(s.setCampOnlyMode(true));
  });
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  // The flag decides the kind of fetch requested: true sent 2 and false sent 1, in the order of
  // the calls above.
  EXPECT_EQ(server.networkTimeFetches(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(server.modemResets(), (std::vector<std::string>{"baseband positioning stuck"}));
  EXPECT_EQ(server.campOnlyRequests(), (std::vector<bool>{true}));

  // One recording per row; `check` runs in the silo.
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, plat::ValueRef>> changes;
    std::function<void(GXTelephonyService&)> check;
  };
  const std::vector<Row> rows = {
      {"denied off camp-only devices stays denied",
       {{"RegistrationStatus", V::string("Denied")}},
       [](GXTelephonyService& s) {
         EXPECT_EQ(s.getRegistrationStatusCode(), 3);
         EXPECT_FALSE(s.getIsRegisteredOnCell());
       }},
      {"unreadable status gives 0", {{"RegistrationStatus", nullptr}},
       [](GXTelephonyService& s) { EXPECT_EQ(s.getRegistrationStatusCode(), 0); }},
      {"emergency only counts as registered", {{"RegistrationStatus", V::string("EmergencyOnly")}},
       [](GXTelephonyService& s) { EXPECT_TRUE(s.getIsRegisteredOnCell()); }},
      {"an empty code text is 0 and true", {{"ServingMCC", V::string("")}, {"SubscriberMNC", V::string("26x")}},
       [](GXTelephonyService& s) {
         // Code texts are read as leading digits: an empty text gives 0 and still succeeds, and
         // "26x" gives 26. A missing answer is different: the call fails and leaves the output as
         // it was.
         int32_t mcc = -1, mnc = -1;
         EXPECT_TRUE(s.getServingMcc(mcc));
         EXPECT_EQ(mcc, 0);
         EXPECT_TRUE(s.getSubscriberMnc(mnc));
         EXPECT_EQ(mnc, 26);
         int32_t untouched = 5;
         EXPECT_FALSE(s.getLastKnownSubscriberMcc(untouched));
         EXPECT_EQ(untouched, 5);
       }},
      {"an unreadable MNC stops the identity", {{"ServingMNC", nullptr}},
       [](GXTelephonyService& s) {
         Cell cell;
         // The presets show the order of reading: the MCC has become 310, the MNC fails, and the
         // call stops there, so 11, 12 and 13 remain.
         cell.MNC = 11, cell.LAC = 12, cell.CI = 13;
         EXPECT_FALSE(s.getServingCellIdentity(cell));
         EXPECT_EQ(std::vector<int32_t>({cell.MCC, cell.MNC, cell.LAC, cell.CI}),
                   std::vector<int32_t>({310, 11, 12, 13}));
       }},
      {"registration technologies", {{"RadioTechnology", V::string("RateHRPD")}, {"AllowedRadioMode", V::string("RatUnknown")}},
       [](GXTelephonyService& s) {
         EXPECT_EQ(s.getCurrentRadioAccessTechnology(), kRatCDMAHybrid);
         int32_t allowed = -1;
         EXPECT_TRUE(s.getAllowedRadioAccessTechnology(allowed));
         EXPECT_EQ(allowed, kRatNone);
         // The names are matched exactly as the server spells them: "RatUTRANTDD" maps to SCDMA,
         // while "RatUMTS" is not among the known names and gives kRatNone.
         EXPECT_EQ(GXTelephonyService::fromRadioAccessTechnology("RatUTRANTDD"), kRatSCDMA);
         EXPECT_EQ(GXTelephonyService::fromRadioAccessTechnology("RatUMTS"), kRatNone);
       }},
      {"allowed mode unreadable leaves 10", {{"AllowedRadioMode", nullptr}},
       [](GXTelephonyService& s) {
         // The preset 3 must be gone afterwards: unlike the MCC and MNC getters, this one writes
         // kRatNone even when it fails.
         int32_t allowed = 3;
         EXPECT_FALSE(s.getAllowedRadioAccessTechnology(allowed));
         EXPECT_EQ(allowed, kRatNone);
       }},
      {"international roaming", {{"DataIndicator", V::string("InternationalRoaming")}},
       [](GXTelephonyService& s) { EXPECT_EQ(s.getDataAccessTechnology(), kDataAccessTechnology3G); }},
      {"H+ and unknown indicators are 4G", {{"DataIndicator", V::string("LTE-A")}},
       [](GXTelephonyService& s) { EXPECT_EQ(s.getDataAccessTechnology(), kDataAccessTechnology4G); }},
      {"no indicator is unknown", {{"DataIndicator", nullptr}, {"EmergencyCallStatus", nullptr}},
       [](GXTelephonyService& s) {
         EXPECT_EQ(s.getDataAccessTechnology(), kDataAccessTechnologyUnknown);
         // Preset to true to show that a failed read also resets the flag to false.
         bool emergency = true;
         EXPECT_FALSE(s.getEmergencyCallStatus(emergency));
         EXPECT_FALSE(emergency);
       }},
      {"a fetch the server does not request", {{"NetworkTimeAnswer", V::int32(0)}, {"UplinkBandwidth", nullptr}},
       [](GXTelephonyService& s) {
         EXPECT_FALSE(s.refreshNetworkTime(true));
         // Starts the width at -1 so that the 0 checked below is known to be written. The two
         // values are read independently: a missing bandwidth fails the call but does not hold
         // back the frequency.
         float hz = 0, width = -1;
         EXPECT_FALSE(s.getUplinkFreqencyInfo(hz, width));
         EXPECT_FLOAT_EQ(hz, 1.71e9f);  // written even on failure
         EXPECT_FLOAT_EQ(width, 0.0f);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts again from the complete base recording, so rows do not depend on one another
    // or on their order.
    serve(row.changes);
    in(row.check);
  }
}

// The direct method builds its cell from the separate modem answers (MCC, MNC, LAC, cell id) and
// does so for UTRAN but not for LTE. The recording is started by hand because serve() would create
// the service with hardware type 0.
TEST_F(GXTelephonyModemTest, DirectServingCell) {
  writeRecording("utran", {{"RadioTechnology", plat::Value::string("RatUTRAN")}});
  ASSERT_TRUE(tel::TelephonyServer::shared().start("utran"));
  make(9);
  in([](GXTelephonyService& s) {
    std::vector<GXCell> cells(1);  // appended to, not cleared
    ASSERT_TRUE(s.getServingCells(cells, true));
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_TRUE(cells[1].isValid());
    EXPECT_EQ(cells[1].getRat(), kRatUTRAN);
    // The modem answers do not say whether the cell is serving or a neighbour, so the type stays
    // unknown although the technology is set.
    EXPECT_EQ(cells[1].getCellType(), kCellTypeUnknown);
    EXPECT_EQ(cells[1].toKeyString(), "310.410.7.1234");
  });
  writeRecording("lte", {});  // the current technology is LTE: no GSM-family serving cell
  ASSERT_TRUE(tel::TelephonyServer::shared().start("lte"));
  GXLogCapture log;
  in([](GXTelephonyService& s) {
    std::vector<GXCell> cells;
    EXPECT_FALSE(s.getServingCells(cells, false));
    EXPECT_TRUE(cells.empty());
  });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("CELL_LOC: failed to get serving cell\n"));
}

TEST_F(GXTelephonyModemTest, WithoutTheServerEveryQueryFails) {
  GXLogCapture log;
  make();
  in([](GXTelephonyService& s) {
    std::string text;
    int32_t code = -1;
    EXPECT_FALSE(s.getImsi(text));
    EXPECT_FALSE(s.getServingMcc(code));
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(s.refreshNetworkTime(true));
    EXPECT_EQ(s.getRegistrationStatusCode(), 0);
    EXPECT_EQ(s.getCurrentRadioAccessTechnology(), kRatNone);
    float hz = 0, width = 0;
    EXPECT_FALSE(s.getUplinkFreqencyInfo(hz, width));
    // Needs the server and fails without it, while the empty removal that follows has nothing to
    // send and succeeds even now.
    EXPECT_FALSE(s.addCellsForTracking({GXCell(Cell{}, kRatGSM)}));
    EXPECT_TRUE(s.removeCellsForTracking({}));
  });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("currently not connected to telephony service"));
}

// Camp-only support is asked once per process: this test has a device of its own.
TEST_F(GXTelephonyModemTest, CampOnlyDevicesTurnUnregisteredStatesIntoCampingOnly) {
  using V = plat::Value;
  ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
             V::dictionary({{"IsSimulator", V::boolean(false)},
                            {"DeviceClass", V::string("Tallyset")},
                            {"DeviceTypes", V::array({V::string("TV11,1"), V::string("TV11,1-cellular")})}})));
  // The device description has to be written before the caches are cleared, or the platform
  // information would go on answering for the earlier device.
  GXPlatformInfo::resetCachesForTesting();
  ASSERT_TRUE(GXPlatformInfo::instance().supportsCampOnly());
  const plat::ValueRef camping = V::dictionary({{"CampOnly", V::int32(1)}});
  // With camping reported, Denied, NotRegistered and an unreadable status (normally 3 or 0 for the
  // first and last) all become 7. Searching keeps 2 and roaming keeps 5, so a modem that is
  // searching or registered is not relabelled.
  const struct {
    plat::ValueRef status;
    int code;
  } rows[] = {{V::string("Denied"), 7}, {nullptr, 7}, {V::string("NotRegistered"), 7}, {V::string("Searching"), 2},
              {V::string("RegisteredRoaming"), 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    serve({{"RegistrationStatus", row.status}, {"RegistrationInfo", camping}});
    in([&](GXTelephonyService& s) {
      EXPECT_EQ(s.getRegistrationStatusCode(), row.code);
      // Camping only (7) and roaming (5) both count as registered; Searching, code 2, is the one
      // row that does not.
      EXPECT_EQ(s.getIsRegisteredOnCell(), row.code != 2);
    });
  }
  serve({{"RegistrationStatus", V::string("Denied")}, {"RegistrationInfo", nullptr}});
  in([](GXTelephonyService& s) { EXPECT_EQ(s.getRegistrationStatusCode(), 3) << "no registration information"; });
}

// The list holds 2 entries with a limit of 4. Adding a makes 3; adding two more would make 5 and
// is refused as a whole; adding b makes 4; removing a leaves 3.
TEST_F(GXTelephonyModemTest, CellTrackingKeepsTheServersListInItsOrder) {
  using V = plat::Value;
  tel::TelephonyServer& server = tel::TelephonyServer::shared();
  // A dictionary with an unknown technology still yields an entry, though an invalid one, while
  // the plain string beside it yields none. That is why 4 tracked entries are read back as 3
  // cells.
  const plat::ValueRef unparsable = V::dictionary({{"Technology", V::string("RatBogus")}});
  serve({{"CellTrackingLimit", V::int32(4)},
         {"TrackedCells", V::array({unparsable, V::string("not a cell")})}});
  Cell a;
  a.MCC = 310, a.MNC = 410, a.LAC = 7, a.CI = 1;
  Cell b = a;
  b.CI = 2;
  in([&](GXTelephonyService& s) {
    EXPECT_TRUE(s.enableCellTracking());
    bool on = false;
    EXPECT_TRUE(s.getCellTrackingStatus(on));
    EXPECT_TRUE(on);
    EXPECT_TRUE(s.removeCellsForTracking({}));
    EXPECT_EQ(server.trackingModifications(), 0) << "an empty list sends nothing";
    EXPECT_TRUE(s.addCellsForTracking({GXCell(a, kRatGSM)}));
    EXPECT_FALSE(s.addCellsForTracking({GXCell(a, kRatUMTS), GXCell(b, kRatGSM)})) << "beyond the limit: failed flag";
    EXPECT_TRUE(s.addCellsForTracking({GXCell(b, kRatUTRAN)}));
    unsigned count = 0, limit = 0;
    EXPECT_TRUE(s.getNumCellsTracked(count));
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(s.getCellTrackingLimit(limit));
    EXPECT_EQ(limit, 4u);
    // Starts with one cell, so a size of 3 also shows that the old contents were replaced.
    std::vector<GXCell> cells{GXCell()};
    EXPECT_TRUE(s.getTrackedCells(cells));
    ASSERT_EQ(cells.size(), 3u);  // the non-dictionary is skipped
    EXPECT_FALSE(cells[0].isValid());
    EXPECT_EQ(cells[1].getRat(), kRatGSM);
    EXPECT_EQ(cells[1].gsmCell().CI, 1);
    EXPECT_EQ(cells[2].getRat(), kRatUTRAN);
    EXPECT_TRUE(s.removeCellsForTracking({GXCell(a, kRatGSM)}));
    EXPECT_TRUE(s.disableCellTracking());
  });
  ASSERT_EQ(server.trackedCells().size(), 3u);
  // After the removal the two original entries keep places 0 and 1 and b has moved up to 2, so the
  // server keeps its order.
  EXPECT_TRUE(server.trackedCells()[2]->equals(*GXCell(b, kRatUTRAN).createCellMonitorDictionary()));
  // The last modification is the removal, which sends just the one GSM cell and not the whole
  // remaining list.
  const plat::ValueRef last = server.lastTrackingModification();
  ASSERT_TRUE(last && last->size() == 1);
  EXPECT_EQ(last->elements()[0]->entry("Technology")->str(), "RatGSM");

  // Keeps the same service and connection; from here on the server answers tracking requests with
  // an error, which must come back as false from adding, listing and enabling alike.
  serve({{"CellTrackingRefused", V::boolean(true)}});
  in([&](GXTelephonyService& s) {
    EXPECT_FALSE(s.addCellsForTracking({GXCell(a, kRatGSM)})) << "a request error";
    std::vector<GXCell> cells;
    EXPECT_FALSE(s.getTrackedCells(cells));
    EXPECT_FALSE(s.enableCellTracking());
  });
}

TEST(GXTelephonyServiceNotification, NumbersFollowFirstUseAndNamesRoundTrip) {
  Notification a("test.numbering.a");
  Notification b("test.numbering.b");
  // Numbers are handed out at the first use of a name, so a and b get neighbouring ones as long as
  // no other new name is used between them. Using a name again returns its existing number.
  EXPECT_EQ(static_cast<int32_t>(b), static_cast<int32_t>(a) + 1);
  EXPECT_EQ(Notification("test.numbering.a"), a);
  EXPECT_EQ(b.name(), "test.numbering.b");
  EXPECT_EQ(Notification(static_cast<int32_t>(a)).name(), "test.numbering.a");
  EXPECT_FALSE(Notification().isSet());
  // A number that was never handed out has no name, and an unset notification has no number; both
  // end the process instead of returning a placeholder. EXPECT_DEATH runs the statement in a child
  // process, so the test itself goes on.
  EXPECT_DEATH(Notification(1 << 30).name(), "");
  EXPECT_DEATH((void)static_cast<int32_t>(Notification()), "");
}

TEST(GXTelephonyServiceDerivedMcc, SkipsUnreadableValues) {
  // Starts with a 1 already in the vector to show that values are appended. Of the three entries,
  // the text is passed over without ending the loop, and both integer widths are accepted, giving
  // 1, 310, 311.
  DerivedMccVector out{1};
  GXTelephonyService::derivedMccFromMonitorDict(
      *plat::Value::dictionary({{CellMonitor::kDerivedMcc,
                                 plat::Value::array({plat::Value::int32(310), plat::Value::string("x"),
                                                     plat::Value::int64(311)})}}),
      out);
  EXPECT_EQ(out, (DerivedMccVector{1, 310, 311}));
}

}  // namespace

/*
 * Drives the Wi-Fi service with a scripted radio and checks what its clients hear, what it keeps
 * and what it logs. A test fills the recording `rec` and the daemon settings first, then builds
 * the service with make() or start(). From there it moves the clock and calls the service inside
 * its silo, while client callbacks collect each post in `posted`. Deliveries are later tasks, so a
 * test reads them through take(), which first lets the silo run dry. Derived fixtures add the scan
 * buffer with several clients, and the fence scanner with a manual timer clock.
 */
#include "geofixd/Shared/GXWifiService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include <gmock/gmock.h>


#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/plist/Plist.h"
#include "platform/power/PowerRegistry.h"
#include "platform/powerlog/PowerLog.h"
#include "platform/syslog/Syslog.h"
#include "platform/syslog/testing/SyslogCapture.h"

using namespace GXWifiService_Type;

namespace {

// The age is in milliseconds, while AccessPoint::age is in seconds: 2500 here is read back as 2.5.
// The mode is fixed at 2, so the result is an ordinary network and not one known by its BSSID
// alone.
plat::wifi::Network net(const std::string& mac, int channel, int rssi, int64_t ageMs, const std::string& ssid = "n") {
  plat::wifi::Network n;
  n.bssid = mac;
  n.ssid = ssid;
  n.channel = channel;
  n.mode = 2;
  n.rssi = rssi;
  n.ageMs = ageMs;
  return n;
}

// All begin with 00, because GXWifiService::isValidMac refuses the first octets 01 and 02. kX is
// the network that SetUp joins on channel 6.
const std::string kX = "00:11:22:00:00:01", kY = "00:11:22:00:00:02", kZ = "00:11:22:00:00:03",
                  kW = "00:11:22:00:00:04", kB = "00:11:22:00:00:05";

// One delivery, with the data copied so that it outlives the callback.
struct Posted {
  int notification;
  NotificationData data;
};

// Owns the service, one client and the recorded radio for a test. `clock` is atomic and `posted`
// has a mutex, since both the test body and the tasks of the silo touch them. The service and the
// client are created, called and destroyed inside the silo.
class GXWifiServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the roots of tests running side by side apart, so
    // that no settings file is shared.
    root = std::filesystem::temp_directory_path() / ("wifisvc_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root);
    // Has to come before the service is built and before a setting is written, since both go
    // through this root.
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    // Each test's service reads the tracking setting of its own root, not
    // the one an earlier test of the process left.
    GXWifiService::resetWifiTrackingCapabilityForTesting();
    // The starting point is a powered device joined to kX at -50. Tests that need another one
    // change `rec` before make() or start().
    rec.interfaceName = "en0";
    rec.power = true;
    rec.associated = net(kX, 6, -50, 0, "home");
  }
  void TearDown() override {
    // The client goes first because it was built on a raw pointer to the service. Tests that use
    // make() alone have no client here.
    if (client) listener->sync([&] { client.reset(); });
    // Shutdown, draining and destruction are three steps: tasks already queued may still use the
    // service, so they run in settle() before the object goes away.
    if (service) svc->sync([&] { service->shutdown(); });
    settle();
    svc->sync([&] { service.reset(); });
    std::filesystem::remove_all(root);
  }

  // Without a clock argument the service takes the platform's clocks, which a plat::ManualClock
  // can steer; otherwise it reads `clock` at each call of the lambda. `platformClock` must
  // therefore be set before this runs.
  void make() {
    svc->sync([&] {
      service = platformClock ? std::make_unique<GXWifiService>(svc, rec)
                              : std::make_unique<GXWifiService>(svc, rec, [this] { return clock.load(); });
    });
  }
  // Builds the service and a client that listens to everything, then moves what arrived during the
  // start into `initial`, so the first take() of a test holds the test's own posts.
  void start() {
    make();
    listener->sync([&] {
      // The client's silo is the service's own, yet the callback still comes as a later task, so
      // nothing is in `posted` when this block returns.
      client = std::make_unique<GXWifiService::Client>(
          service.get(), listener,
          [this](int32_t, const GXWifiService_Type::Notification& n, const NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back({n, d});
          },
          nullptr);
      // The bounds are the first and last Notification values. A value added after 14 would stay
      // unheard until this bound is raised.
      for (int n = 0; n <= 14; ++n) client->registerForNotification(static_cast<Notification>(n));
    });
    // A new client hears the kept notifications at once: the wake-on-wireless
    // state read at construction.
    initial = take();
  }
  // Each round runs what is queued so far; a queue of six scans takes two
  // tasks per scan plus the deliveries.
  void settle() {
    // Six queued scans at two tasks each need twelve rounds, and the rest of the twenty are for
    // the deliveries. A test that queues more has to raise the number.
    for (int i = 0; i < 20; ++i) {
      svc->sync([] {});
      listener->sync([] {});
    }
  }
  std::vector<Posted> take() {
    // Must run before the lock is taken: the callbacks lock the same mutex, and waiting for them
    // while holding it would deadlock.
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    // Moving empties `posted`, so each call returns just what arrived since the one before.
    return std::move(posted);
  }
  // Waits until f has run, so callers can capture locals by reference and read the results on the
  // next line.
  void in(const std::function<void(GXWifiService*)>& f) {
    svc->sync([&] { f(service.get()); });
  }
  std::vector<int> notifications() {
    std::vector<int> out;
    for (const Posted& p : take()) out.push_back(p.notification);
    return out;
  }
  // Moves the clock first and then lets the radio catch up with it. Recorded times count from the
  // start of the service: with the clock at 1000 on start, an event at 10 happens at 1010. Posts
  // are not awaited here; take() does that.
  void advance(double seconds) {
    clock = clock.load() + seconds;
    in([](GXWifiService* s) { s->advanceRadio(); });
  }

  std::string root;
  // The service on the platform's clocks (a test's plat::ManualClock) rather than `clock`.
  bool platformClock = false;
  // Survives a rebuild of the service within one test, so a second make() sees the same recording
  // unless the test changes it.
  plat::wifi::Recording rec;
  std::atomic<double> clock{1000.0};
  std::shared_ptr<GXSilo> svc = GXDispatchSilo::create("GXWifiServiceTestSilo");
  // The client lives in the service's silo: deliveries still arrive as later tasks.
  std::shared_ptr<GXSilo> listener = svc;
  std::unique_ptr<GXWifiService> service;
  std::unique_ptr<GXWifiService::Client> client;
  std::mutex mutex;
  std::vector<Posted> posted;
  // What start() drained, for tests that check the notifications kept for a new client.
  std::vector<Posted> initial;
};

TEST_F(GXWifiServiceTest, EveryScanTypePostsScanWithFilteredResults) {
  plat::wifi::Scan scan;
  // Each entry tests one filter. kY comes twice and the first, at -60, wins. kZ at 5000 ms is just
  // young enough while kW at 5100 ms is stale. kB is blocked, one entry has no MAC, and the last
  // kZ has channel 0.
  scan.networks = {net(kY, 1, -60, 100),  net(kX, 6, -40, 0),   net(kY, 1, -61, 200),
                   net(kZ, 11, -70, 5000), net(kW, 11, -70, 5100), net(kB, 6, -30, 0),
                   net("", 6, -30, 0, "hidden"), net(kZ, 0, -30, 0)};
  rec.scans = {scan};
  start();
  // The list is one value for the whole process, so it is set inside the silo and must be cleared
  // at the end of the test; otherwise kB would stay blocked for the tests that follow.
  in([](GXWifiService*) { blackListedAccessPoints() = kB; });
  for (int type = 0; type < kScanTypeCount; ++type) {
    SCOPED_TRACE(type);
    bool ok = false;
    in([&](GXWifiService* s) { ok = s->startScan(static_cast<ScanType>(type), false, false); });
    ASSERT_TRUE(ok);
    auto got = take();
    // One request gives one post, whatever the type, even when the filters leave little to report.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].notification, kNotificationScan);
    EXPECT_EQ(got[0].data.scanType, type);
    AccessPointVector results;
    double when = 0;
    in([&](GXWifiService* s) { s->getScanResults(results, when); });
    EXPECT_EQ(when, clock.load());
    std::vector<std::string> macs;
    for (auto& ap : results) macs.push_back(ap.mac);
    // The associated access point first with its stored rssi, then what the
    // type's channels see, one entry per MAC, the stale and blocked ones
    // dropped; the empty MAC survives since the blocked MAC is set.
    const std::vector<std::string> all{kX, kY, kZ, ""};
    const std::vector<std::string> associatedOnly{kX};
    const std::vector<std::string>* expected = &all;
    // The recorded networks sit on channels 1, 6 and 11. Sets without these channels see none of
    // them, which leaves the associated access point that the service adds itself.
    switch (type) {
      case kScanTypeHarvest2GhzSet2: case kScanTypeStage2:  // 2.4 GHz channels other than 1, 6, 11
      case kScanTypeHarvest5GhzSet1: case kScanTypeHarvest5GhzSet2: case kScanTypeHarvest5GhzSet3:
        expected = &associatedOnly;
        break;
      default: break;
    }
    // Channel 6 holds kX, the blocked kB and the entry without a MAC, so two of the three come
    // through.
    if (type == kScanTypeChannel) {
      EXPECT_EQ(macs, (std::vector<std::string>{kX, ""}));  // the associated channel 6 only
    } else {
      EXPECT_EQ(macs, *expected);
    }
    if (expected == &all && type != kScanTypeChannel) {
      // -60 rather than -61 shows that the first of two records with one MAC is kept; 5000 ms has
      // become 5.0 seconds.
      EXPECT_EQ(results[1].rssi, -60);
      EXPECT_DOUBLE_EQ(results[2].age, 5.0);
    }
    // Type 0 still shows the -50 of the recorded association, although its scan saw kX at -40.
    // That scan updates the association, so from type 1 on the first entry reads -40, even for
    // sets that do not visit channel 6.
    if (type == 0) EXPECT_EQ(results[0].rssi, -50);
    else EXPECT_EQ(results[0].rssi, -40);  // the association took the scanned rssi
    clock = clock.load() + 4.0;
  }
  in([](GXWifiService*) { blackListedAccessPoints().clear(); });
  ScanStats stats;
  in([&](GXWifiService* s) { s->getScanStats(stats, true); });
  // One received scan for each of the sixteen types, with one count in each type's own slot.
  EXPECT_EQ(stats.numOfReceivedScans, 16u);
  for (int type = 0; type < kScanTypeCount; ++type) EXPECT_EQ(stats.numOfScan[type], 1u);
}

TEST_F(GXWifiServiceTest, TheAssociatedNetworkIsRecordedWhenAskedFor) {
  start();
  // Capturing starts after start(), so lines logged while the service was built cannot satisfy the
  // check.
  GXLogCapture log;
  AccessPoint ap;
  in([&](GXWifiService* s) { EXPECT_TRUE(s->getAssociatedNetwork(ap)); });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("getAssociatedNetwork, mac, " + kX + ", ssid, home, channel, 6, rssi, " +
                                               std::to_string(ap.rssi) + "\n"));
}

TEST_F(GXWifiServiceTest, EachScannedAccessPointIsRecordedAsItCame) {
  plat::wifi::Scan scan;
  scan.networks = {net(kY, 1, -60, 1500, "cafe")};
  rec.scans = {scan};
  // Without an association nothing is put in front of the scanned list, and the single record is
  // number 0 of 1.
  rec.associated.reset();
  start();
  GXLogCapture log;
  in([](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
  ASSERT_EQ(take().size(), 1u);
  // The line has fixed columns: the 17 characters of the MAC are padded by three to 20, "cafe" by
  // 26 to 30, and the numbers are set to the right. The 1500 ms of the record appear as 1.50
  // seconds.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("WIFI_SCAN: raw scan result, ap, 0, 1, mac, " + kY + "   , ssid, cafe" +
                                               std::string(26, ' ') +
                                               ", rssi,  -60, mode, 2, channel,   1, age,  1.50, timestamp, "));
}

// Counterpart of the filter test: there kB was blocked and the entry without a MAC survived; here
// nothing is blocked and that entry is the one dropped.
TEST_F(GXWifiServiceTest, EmptyBlockedMacDropsEntriesWithoutMac) {
  plat::wifi::Scan scan;
  scan.networks = {net("", 6, -30, 0, "hidden"), net(kY, 1, -60, 0)};
  rec.scans = {scan};
  rec.associated.reset();
  start();
  in([](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
  ASSERT_EQ(take().size(), 1u);
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getScanResults(results, when); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mac, kY);
}

// The queue holds six scans. A caller cannot tell from the answer that a request was dropped; it
// shows only in the missing post.
TEST_F(GXWifiServiceTest, SeventhQueuedRequestIsDroppedYetAnswersTrue) {
  rec.scans = {plat::wifi::Scan{0, 0, {net(kY, 1, -60, 0)}}};
  start();
  std::vector<bool> answers;
  size_t pending = 0;
  // All seven requests are made inside one task, so no queued scan can start between them and make
  // room for the seventh.
  in([&](GXWifiService* s) {
    for (int i = 0; i < 7; ++i) answers.push_back(s->startScan(kScanTypeFast, false, false));
    pending = s->pendingScanCount();
  });
  EXPECT_EQ(answers, std::vector<bool>(7, true));
  EXPECT_EQ(pending, 6u);
  auto got = take();
  // Six posts for seven true answers.
  EXPECT_EQ(got.size(), 6u);
  for (auto& p : got) EXPECT_EQ(p.notification, kNotificationScan);
}

// A busy answer names the scan it answers, as a result does: the Wi-Fi
// provider follows a busy scan with a channel scan, but not a busy channel
// scan, which it leaves to ScanReady.
TEST_F(GXWifiServiceTest, ABusyAnswerNamesItsScanType) {
  // The fields are the time, the error and the networks. Error 16 is EBUSY, and as the only
  // recorded scan it answers every request of the loop.
  rec.scans = {plat::wifi::Scan{0, 16, {}}};
  start();
  for (int type = 0; type < kScanTypeCount; ++type) {
    SCOPED_TRACE(type);
    bool ok = false;
    in([&](GXWifiService* s) { ok = s->startScan(static_cast<ScanType>(type), false, false); });
    ASSERT_TRUE(ok);
    auto got = take();
    ASSERT_EQ(got.size(), 1u);
    // A busy radio has its own notification, apart from kNotificationScanError, so a client can
    // treat the two differently.
    EXPECT_EQ(got[0].notification, kNotificationScanErrorBusy);
    EXPECT_EQ(static_cast<int>(got[0].data.scanType), type);
  }
}

// The busy log says whether a channel scan could follow, and how long the
// radio has been busy since its first busy answer.
TEST_F(GXWifiServiceTest, ABusyAnswerLogsWhetherAChannelScanCanFollow) {
  // The texts differ in the delay alone: 0.000 for the first busy answer and 5.000 for the one
  // five seconds later. Channel 6 and rssi -50 come from the network joined in SetUp.
  struct Case {
    bool associated;
    const char* first;
    const char* second;
  } cases[] = {
      {true, "received EBUSY, try kScanTypeChannel, channel, 6, rssi -50, delayed 0.000s\n",
       "received EBUSY, try kScanTypeChannel, channel, 6, rssi -50, delayed 5.000s\n"},
      {false, "received EBUSY, but not associated, can't issue kScanTypeChannel, delayed 0.000s\n",
       "received EBUSY, but not associated, can't issue kScanTypeChannel, delayed 5.000s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.associated);
    // Replaces the service and its root between the cases, since the time of the first busy answer
    // is kept in the service. SetUp also restores the association that a case may have removed.
    // `clock` runs on, so the second case starts at 1005.
    TearDown();
    SetUp();
    if (!c.associated) rec.associated.reset();
    rec.scans = {plat::wifi::Scan{0, 16, {}}, plat::wifi::Scan{5, 16, {}}};
    start();
    GXLogCapture log;
    in([&](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
    take();
    advance(5.0);
    in([&](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
    take();
    const std::string text = log.text();
    const size_t first = text.find(c.first);
    EXPECT_NE(first, std::string::npos) << text;
    // The search starts at the first message, which makes the order of the two part of the check.
    EXPECT_NE(text.find(c.second, first == std::string::npos ? 0 : first), std::string::npos) << text;
  }
}

// An error 6 blocks new scans for ten seconds, while a busy answer leaves the next request free to
// go out at once.
TEST_F(GXWifiServiceTest, ErrorSixCoolsOffTenSecondsBusyDoesNot) {
  // A request is answered by the latest recorded scan whose time has come, so error 6 holds from 0
  // to 100 and busy from 100 on.
  rec.scans = {plat::wifi::Scan{0, 6, {}}, plat::wifi::Scan{100, 16, {}}, plat::wifi::Scan{200, 0, {net(kY, 1, -60, 0)}}};
  start();
  bool ok = false;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  ASSERT_TRUE(ok);
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScanError);
  EXPECT_EQ(got[0].data.scanType, kScanTypeNormal);
  clock = clock.load() + 9.0;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  // Nine seconds after the error the request is still refused, and a refusal is told by the
  // answer, not by a post.
  EXPECT_FALSE(ok);
  clock = clock.load() + 1.0;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  // At exactly ten seconds the cooling-off is over. This scan meets error 6 again, which is the
  // second error counted below.
  EXPECT_TRUE(ok);
  take();

  clock = clock.load() + 100.0;  // the busy scan
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScanErrorBusy);
  // Asked at the same clock time as the busy scan, so even the shortest pause after a busy answer
  // would be noticed.
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  EXPECT_TRUE(ok);
  take();
  ScanStats stats;
  in([&](GXWifiService* s) { s->getScanStats(stats, false); });
  // The errors came at 0 and 10 and the busies both at 110. A busy answer is counted apart and
  // does not raise the error count.
  EXPECT_EQ(stats.numOfScanErrors, 2u);
  EXPECT_EQ(stats.numOfScanBusies, 2u);
}

// With power-event logging on, each scan request and each logged result
// records a power event.
TEST_F(GXWifiServiceTest, ScansRecordPowerEvents) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", true));
  // Called after the setting is written, and again after it is removed below, so that logging
  // follows the setting in both directions.
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  rec.scans = {plat::wifi::Scan{0, 0, {net(kY, 1, -60, 0), net(kZ, 6, -60, 0)}}};
  start();
  in([&](GXWifiService* s) { s->startScan(kScanTypeLowPriority, false, false); });
  take();
  // Taken as a local copy because the registry is cleared a few lines down, and the two pointers
  // found in the loop point into this copy.
  const auto events = plat::powerlog::registeredEvents();
  // Undone before the first assertion, since a failing ASSERT leaves the test and would leave
  // power logging on for later tests.
  GXDaemonSettings::instance()->remove("GXWattlogEnable", -1);
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  const plat::ValueRef* request = nullptr;
  const plat::ValueRef* result = nullptr;
  for (const auto& e : events) {
    // Other events may be registered in the same process; those without this name or without a
    // payload are passed over before the payload is read.
    if (e.name != "geofixd" || !e.payload) continue;
    if (e.payload->entry("scan")) request = &e.payload;
    if (e.payload->entry("scanResult")) result = &e.payload;
  }
  ASSERT_NE(request, nullptr);
  EXPECT_EQ((*request)->entry("scan")->str(), "LowPriority");
  // The priority comes from the scan type here: the request itself passed false for both flags.
  EXPECT_TRUE((*request)->entry("low_priority")->boolValue());
  EXPECT_FALSE((*request)->entry("passive")->boolValue());
  ASSERT_NE(result, nullptr);
  int32_t count = -1;
  ASSERT_TRUE((*result)->entry("scanResult")->numberAs(count));
  EXPECT_GE(count, 1);
  EXPECT_FALSE((*result)->entry("wasIgnored")->boolValue());
}

// The cooling-off refusal and the busy answers also reach the system log.
TEST_F(GXWifiServiceTest, CoolingOffAndBusyAnswersReachTheSystemLog) {
  plat::syslog::SyslogCapture systemLog;
  rec.associated.reset();
  rec.scans = {plat::wifi::Scan{0, 6, {}}, plat::wifi::Scan{100, 16, {}}};
  start();
  in([&](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
  take();
  clock = clock.load() + 1.0;
  in([&](GXWifiService* s) { EXPECT_FALSE(s->startScan(kScanTypeFast, false, false)); });
  clock = clock.load() + 100.0;
  in([&](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
  take();
  systemLog.stop();
  // Type 8 is kScanTypeFast, refused 1.0 second after the error. The comparison covers the whole
  // capture, so the failed scan itself must add no line to the system log.
  const std::vector<plat::syslog::SyslogCapture::Line> want = {
      {plat::syslog::kNotice, "scan type, 8, 1.0, type, 6, cooling-off\n"},
      {plat::syslog::kNotice, "received EBUSY, but not associated, can't issue kScanTypeChannel, delayed 0.000s\n"}};
  EXPECT_EQ(systemLog.lines(), want);
}

TEST_F(GXWifiServiceTest, ClockSteppedBackDuringCoolingOffDoesNotProlongIt) {
  rec.scans = {plat::wifi::Scan{0, 6, {}}};
  start();
  bool ok = false;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  ASSERT_TRUE(ok);
  ASSERT_EQ(take().size(), 1u);
  // Leaves the last error 3600 seconds in the future. A bare check for less than ten seconds
  // passed would refuse scans for the next hour and ten seconds, so a negative span has to end the
  // cooling-off.
  clock = clock.load() - 3600.0;  // the clock is set back an hour
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  EXPECT_TRUE(ok);
  take();
}

TEST_F(GXWifiServiceTest, NoInterfaceRefusesScansAndPower) {
  // No interface name means that the recording starts without a device.
  rec.interfaceName.reset();
  start();
  bool ok = true, power = false, hasIf = true;
  in([&](GXWifiService* s) {
    ok = s->startScan(kScanTypeNormal, false, false);
    hasIf = s->hasWifiInterface();
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(hasIf);
  in([&](GXWifiService* s) { ok = s->getPower(power); });
  EXPECT_FALSE(ok);
  // A request refused for want of a device posts no error either; the false answer is all the
  // caller gets.
  EXPECT_TRUE(take().empty());
}

// Walks one recording through roam, link loss, rejoin and power off, and checks the posts step by
// step.
TEST_F(GXWifiServiceTest, LinkRoamAndPowerEventsArePosted) {
  plat::wifi::Event roam;
  roam.time = 10;
  roam.associated = net(kY, 11, -55, 2500);
  plat::wifi::Event down;
  down.time = 20;
  down.disassociated = true;
  down.involuntary = true;
  plat::wifi::Event up;
  up.time = 25;
  up.associated = net(kX, 6, -50, 0);
  plat::wifi::Event off;
  off.time = 30;
  off.power = false;
  // Leaving kX for kY without a disassociation between them makes the event at 10 a roam. After
  // the loss at 20 the same kind of event is a link status.
  rec.events = {roam, down, up, off};
  start();
  bool power = false, ok = false;
  in([&](GXWifiService* s) { ok = s->getPower(power); });
  // Two separate answers: the return value says whether the power could be read, the argument
  // holds the state. After the power off below they are true and false.
  EXPECT_TRUE(ok && power);

  std::string roamLog;
  std::vector<Posted> got;
  {
    GXLogCapture log;
    advance(10);
    got = take();
    roamLog = log.text();
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationRoam);
  // The roam carries the event's record as the device gave it, its age included.
  EXPECT_EQ(got[0].data.associationState.accessPoint.mac, kY);
  EXPECT_EQ(got[0].data.associationState.accessPoint.age, 2.5);
  EXPECT_TRUE(got[0].data.associationState.associated);
  EXPECT_THAT(roamLog, ::testing::HasSubstr("Got BSSID changed to MAC, " + kY + ",SSID, n, Channel,11,RSSI,-55,Associated,1,"));

  advance(10);
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
  EXPECT_FALSE(got[0].data.associationState.associated);
  EXPECT_TRUE(got[0].data.isInvoluntaryLinkDown);

  // The step from 20 to 30 passes the events at 25 and at 30. Both must be posted, the earlier one
  // first.
  advance(10);  // link up and power off in one step, in order
  got = take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
  EXPECT_TRUE(got[0].data.associationState.associated);
  EXPECT_EQ(got[0].data.associationState.accessPoint.mac, kX);
  EXPECT_EQ(got[1].notification, kNotificationPower);
  EXPECT_FALSE(got[1].data.power);
  in([&](GXWifiService* s) {
    ok = s->getPower(power);
    EXPECT_FALSE(s->isAssociated());  // a power event forgets the association
  });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(power);
}

TEST_F(GXWifiServiceTest, ALinkStatusTellsTheLinkStateTheEventReports) {
  // Joined networks whose records cannot serve as the association: a BSSID
  // alone (no channel), a channel out of range, no BSSID. Each joins and
  // drops again.
  plat::wifi::Network bssidOnly;
  bssidOnly.bssid = kY;
  // In contrast to kY on 170, the last network has a usable channel and lacks the BSSID, so each
  // entry fails for its own reason.
  const std::vector<plat::wifi::Network> joined = {bssidOnly, net(kY, 170, -55, 0), net("", 6, -55, 0)};
  rec.associated.reset();
  for (size_t i = 0; i < joined.size(); ++i) {
    plat::wifi::Event up;
    // The pairs fall at 10 and 20, 30 and 40, 50 and 60, so each advance(10) below reaches exactly
    // one event.
    up.time = 20.0 * i + 10;
    up.associated = joined[i];
    plat::wifi::Event down;
    down.time = 20.0 * i + 20;
    down.disassociated = true;
    rec.events.push_back(up);
    rec.events.push_back(down);
  }
  start();
  for (const plat::wifi::Network& network : joined) {
    SCOPED_TRACE("'" + network.bssid + "' channel " + std::to_string(network.channel));
    advance(10);
    auto got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
    // The link is up as the event says, with no usable access point.
    EXPECT_TRUE(got[0].data.associationState.associated);
    // A client must not take `associated` as a promise of a usable record: the flag is true while
    // the access point holds the defaults. The service's own isAssociated() answers false for the
    // same link.
    EXPECT_EQ(got[0].data.associationState.accessPoint, AccessPoint{});
    EXPECT_FALSE(got[0].data.isInvoluntaryLinkDown);
    in([](GXWifiService* s) { EXPECT_FALSE(s->isAssociated()); });

    advance(10);
    got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
    EXPECT_FALSE(got[0].data.associationState.associated);
    EXPECT_FALSE(got[0].data.isInvoluntaryLinkDown);
  }
}

TEST_F(GXWifiServiceTest, ARoamToAnInvalidNetworkIsReportedAndPostsTheDefaults) {
  plat::wifi::Event roam;
  roam.time = 10;
  // Channel 170 makes the record unusable although it has a BSSID and a name.
  roam.associated = net(kY, 170, -55, 0, "cafe");
  rec.events = {roam};
  start();
  GXLogCapture log;
  advance(10);
  auto got = take();
  const std::string text = log.text();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationRoam);
  // The roam is still posted, so a client learns of the change, but it gets an empty record rather
  // than a half-valid one.
  EXPECT_EQ(got[0].data.associationState.accessPoint, AccessPoint{});
  EXPECT_THAT(text, ::testing::HasSubstr("roam event returned invalid network"));
}

// Compares the options of all sixteen scan types with a table and then shows that a passive
// request changes the stored set.
TEST_F(GXWifiServiceTest, OptionSetsFollowTheScanTypeTable) {
  start();
  ASSERT_EQ(initial.size(), 1u);  // kept wake-on-wireless state; no TrackingAvailable at construction
  EXPECT_EQ(initial[0].notification, kNotificationWoW);
  EXPECT_FALSE(initial[0].data.enabled);
  // The first two lists split the 2.4 GHz channels 1 to 13 between them and `all24` joins them
  // again. The 5 GHz channels come in three groups, one for each harvest set. `assoc` is the
  // channel of the network from SetUp.
  const std::vector<int> c1611{1, 6, 11}, rest{2, 3, 4, 5, 7, 8, 9, 10, 12, 13},
      all24{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, g5a{36, 40, 44, 48, 52, 56, 60, 64},
      g5b{100, 104, 108, 112, 116, 120, 124}, g5c{128, 132, 136, 140, 149, 153, 157, 161, 165}, assoc{6};
  // Rows differ from the common case in few places: Thorough makes three passes, both passive
  // types have scan type 2, Cached accepts results up to age 5, and Fast shares the short dwell of
  // 50 with the 5 GHz sets.
  struct Row {
    ScanType type;
    int passes, scanType, phy;
    const std::vector<int>* channels;  // null: no channel list
    int dwell, maxAge;
    bool lowPriority;
  } rows[] = {
      {kScanTypeHarvest2GhzSet1, 1, 1, 14, &c1611, 110, 0, false}, {kScanTypeHarvest2GhzSet2, 1, 1, 14, &rest, 110, 0, false},
      {kScanTypeHarvest5GhzSet1, 1, 1, 30, &g5a, 50, 2, true},     {kScanTypeHarvest5GhzSet2, 1, 1, 30, &g5b, 50, 2, true},
      {kScanTypeHarvest5GhzSet3, 1, 1, 30, &g5c, 50, 2, true},     {kScanTypeCached, 1, 1, 14, &all24, 110, 5, false},
      {kScanTypeLowPriority, 1, 1, 14, &all24, 110, 0, true},      {kScanTypeChannel, 1, 1, 14, &assoc, 110, 0, false},
      {kScanTypeFast, 1, 1, 14, &c1611, 50, 0, false},             {kScanTypeStage1, 1, 1, 14, &c1611, 110, 0, false},
      {kScanTypeStage2, 1, 1, 14, &rest, 110, 0, false},           {kScanTypeThorough, 3, 1, 14, &all24, 110, 0, false},
      {kScanTypeNormal, 1, 1, 14, &all24, 110, 0, false},          {kScanTypeExhaustive, 1, 1, 30, nullptr, 110, 0, false},
      {kScanTypePassive, 1, 2, 14, &all24, 110, 0, false},         {kScanTypePassiveExhaustive, 1, 2, 14, nullptr, 110, 0, false},
  };
  // A missing key gives -99, a value no row holds, so an option that was left out cannot pass for
  // a zero.
  auto number = [](const plat::ValueRef& d, const char* key) {
    int32_t v = -99;
    if (auto e = d->entry(key)) e->numberAs(v);
    return v;
  };
  in([&](GXWifiService* s) {
    for (const Row& r : rows) {
      SCOPED_TRACE(static_cast<int>(r.type));
      plat::ValueRef o = s->toWifiDeviceOptions(r.type);
      ASSERT_TRUE(o);
      EXPECT_EQ(number(o, "SCAN_NUM_SCANS"), r.passes);
      EXPECT_EQ(number(o, "SCAN_TYPE"), r.scanType);
      EXPECT_EQ(number(o, "SCAN_PHY_MODE"), r.phy);
      EXPECT_EQ(number(o, "SCAN_DWELL_TIME"), r.dwell);
      EXPECT_EQ(number(o, "SCAN_MAXAGE"), r.maxAge);
      EXPECT_EQ(o->entry("SCAN_LOW_PRIORITY")->boolValue(), r.lowPriority);
      EXPECT_FALSE(o->entry("SCAN_MERGE")->boolValue());
      EXPECT_TRUE(o->entry("SCAN_TRIM_RESULTS")->boolValue());
      plat::ValueRef list = o->entry("SCAN_CHANNELS");
      // The list must be absent exactly where the row has none; an empty list would be a different
      // request.
      ASSERT_EQ(list != nullptr, r.channels != nullptr);
      if (!list) continue;
      std::vector<int> channels;
      for (const auto& e : list->elements()) {
        channels.push_back(number(e, "CHANNEL"));
        EXPECT_EQ(number(e, "CHANNEL_FLAGS"), 0);
      }
      EXPECT_EQ(channels, *r.channels);
    }
    // 16 is the number of types and not a type, so no option set comes back.
    EXPECT_FALSE(s->toWifiDeviceOptions(static_cast<ScanType>(16)));
    // A passive request writes its kind into the shared set before the scan.
    s->startScan(kScanTypeNormal, true, true);
  });
  take();
  in([&](GXWifiService* s) {
    // The request was both passive and low priority, and both marks are still in the set after the
    // scan has finished. Callers of toWifiDeviceOptions therefore see what the last request left
    // there.
    EXPECT_EQ(number(s->toWifiDeviceOptions(kScanTypeNormal), "SCAN_TYPE"), 2);
    EXPECT_TRUE(s->toWifiDeviceOptions(kScanTypeNormal)->entry("SCAN_LOW_PRIORITY")->boolValue());
  });
}

TEST_F(GXWifiServiceTest, AWifiMaxAgePastTheIntRangeAsksTheCachedScanForTheOldestResults) {
  // 1e10 is beyond 2147483647, the largest int32_t. Converting such a double straight to an int is
  // undefined in C++, so it has to be limited first.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("WifiMaxAge", 1e10));
  start();
  // Removed as soon as the service is up. The option below still shows the limit, so the value had
  // been read by then.
  GXDaemonSettings::instance()->remove("WifiMaxAge", -1);
  int32_t maxAge = 0;
  in([&](GXWifiService* s) { s->toWifiDeviceOptions(kScanTypeCached)->entry("SCAN_MAXAGE")->numberAs(maxAge); });
  EXPECT_EQ(maxAge, INT32_MAX);
}

TEST_F(GXWifiServiceTest, ChannelScanFallsBackToNormalWithoutAssociation) {
  rec.associated.reset();
  // The networks lie on channels 1 and 6, so a scan confined to one channel could not return both.
  rec.scans = {plat::wifi::Scan{0, 0, {net(kY, 1, -60, 0), net(kZ, 6, -60, 0)}}};
  start();
  in([](GXWifiService* s) {
    EXPECT_EQ(s->toWifiDeviceOptions(kScanTypeChannel), s->toWifiDeviceOptions(kScanTypeNormal));
    EXPECT_FALSE(s->isAssociated());
    s->startScan(kScanTypeChannel, false, false);
  });
  ASSERT_EQ(take().size(), 1u);
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getScanResults(results, when); });
  EXPECT_EQ(results.size(), 2u);  // every 2.4 GHz channel scanned
}

TEST_F(GXWifiServiceTest, ScanCacheUpdatesAreThrottled) {
  rec.associated.reset();
  // The updates come at 10, 12, 13, 20 and 30. The gaps of 2 and 3 seconds lie on either side of
  // the throttle, then follow an empty update and one with error 7.
  rec.cacheUpdates = {plat::wifi::Scan{10, 0, {net(kY, 1, -60, 0)}}, plat::wifi::Scan{12, 0, {net(kZ, 6, -60, 0)}},
                      plat::wifi::Scan{13, 0, {net(kW, 6, -60, 0)}}, plat::wifi::Scan{20, 0, {}},
                      plat::wifi::Scan{30, 7, {net(kY, 1, -60, 0)}}};
  start();
  // start() registered for everything, and a listener for unthrottled updates changes what happens
  // to an early one, so this one has to leave first.
  listener->sync([&] { client->unregisterForNotification(kNotificationUnthrottledScan); });
  settle();
  // Reads the list the service keeps, which shows whether an update was taken over even where
  // nothing was posted.
  auto results = [&] {
    AccessPointVector r;
    double when = 0;
    in([&](GXWifiService* s) { s->getScanResults(r, when); });
    std::vector<std::string> macs;
    for (auto& ap : r) macs.push_back(ap.mac);
    return macs;
  };
  advance(10);  // the first update passes and is kept as "Scan"
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScan);
  EXPECT_EQ(got[0].data.scanType, kScanTypeCached);
  EXPECT_EQ(results(), std::vector<std::string>{kY});

  advance(2);  // 2 s later, nobody wants unthrottled updates: ignored
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(results(), std::vector<std::string>{kY});

  listener->sync([&] { client->registerForNotification(kNotificationUnthrottledScan); });
  settle();
  // Drops whatever the new registration itself may have brought, so the next take() holds the
  // update alone.
  take();
  advance(1);  // 3 s after the last accepted one: "UnthrottledScan", not "Scan"
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationUnthrottledScan);
  // An update posted as unthrottled still replaces the kept results.
  EXPECT_EQ(results(), std::vector<std::string>{kW});

  advance(7);  // an empty update while not associated: nothing posted, results emptied
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(results().empty());
  advance(10);  // an update with an error: counted, nothing posted
  EXPECT_TRUE(take().empty());
  ScanStats stats;
  in([&](GXWifiService* s) { s->getScanStats(stats, false); });
  // Of five updates, the one at 12 was ignored and is not counted. Those at 10, 13, 20 and 30 are,
  // the failed one included.
  EXPECT_EQ(stats.numOfScan[kScanTypeCached], 4u);
  EXPECT_EQ(stats.numOfReceivedScans, 4u);
}

// Starts without a device and lets one appear, which must bring the same state that a service with
// a device reads at construction.
TEST_F(GXWifiServiceTest, AttachedDeviceResumeScanAndWakeOnWirelessArePosted) {
  rec.interfaceName.reset();
  rec.associated.reset();
  plat::wifi::Event attach;
  attach.time = 5;
  attach.attached = "en1";
  plat::wifi::Event resume;
  resume.time = 6;
  resume.resumeScan = true;
  plat::wifi::Event wow;
  wow.time = 7;
  wow.wow = true;
  plat::wifi::Event again;
  again.time = 8;
  again.attached = "en2";
  rec.events = {attach, resume, wow, again};
  start();
  EXPECT_TRUE(initial.empty());  // no device, nothing read
  advance(5);
  auto got = take();
  std::vector<int> names;
  for (auto& p : got) names.push_back(p.notification);
  // The attached device first reports its wake-on-wireless state, then that it is available, then
  // its power. The order is part of the check.
  EXPECT_EQ(names, (std::vector<int>{kNotificationWoW, kNotificationAvailable, kNotificationPower}));
  EXPECT_TRUE(got[2].data.power);
  bool hasIf = false;
  in([&](GXWifiService* s) { hasIf = s->hasWifiInterface(); });
  EXPECT_TRUE(hasIf);
  advance(1);
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScanReady);
  advance(1);
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationWoW);
  EXPECT_TRUE(got[0].data.enabled);
  // The service holds one device at a time, so "en2" is passed over while "en1" is there.
  advance(1);  // a second device while one is held changes nothing
  EXPECT_TRUE(take().empty());
}

TEST_F(GXWifiServiceTest, ADeviceThatAttachedLaterIsStillListedAfterAManagerRestart) {
  rec.interfaceName.reset();
  rec.associated.reset();
  plat::wifi::Event attach, join, restart;
  // The device comes at 5, the association at 6 and the restart at 10. Nothing of this is in the
  // state the recording starts with, so the restarted manager has to know it from the events.
  attach.time = 5, attach.attached = "en1";
  join.time = 6, join.associated = net(kY, 11, -55, 0, "office");
  restart.time = 10, restart.managerRestart = true;
  rec.events = {attach, join, restart};
  start();
  advance(6);
  take();
  advance(4);
  bool hasIf = false, ok = false, power = false, associated = false, scanned = false;
  in([&](GXWifiService* s) {
    hasIf = s->hasWifiInterface();
    ok = s->getPower(power);
    associated = s->isAssociated();
    // A scan that is accepted shows that the service holds a working device again and not merely a
    // remembered name.
    scanned = s->startScan(kScanTypeNormal, false, false);
  });
  EXPECT_TRUE(hasIf) << "the manager lists the device it reported attached";
  EXPECT_TRUE(ok && power);
  EXPECT_TRUE(associated);
  EXPECT_TRUE(scanned);
}

TEST_F(GXWifiServiceTest, TheSystemTimeSetBackReplaysNothingOfTheRadio) {
  // Has to exist before start(), because the service is built on the platform's clocks here and
  // the clock must already be under the test's control.
  plat::ManualClock manual;
  platformClock = true;
  plat::wifi::Event off, on;
  off.time = 10, off.power = false;
  on.time = 20, on.power = true;
  rec.events = {off, on};
  rec.cacheUpdates = {plat::wifi::Scan{15, 0, {net(kY, 1, -60, 0)}}};
  start();
  // Does what advance() does, but on the manual clock, since `clock` is not read by this service.
  auto step = [&](double seconds) {
    manual.advance(seconds);
    in([](GXWifiService* s) { s->advanceRadio(); });
  };
  // Passes the power off at 10, the cache update at 15 and the power on at 20, so all three are in
  // the past before the time is changed.
  step(25);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationPower, kNotificationScan, kNotificationPower}));
  // Sets the system time back by 20 seconds and then forward again. If the radio's position
  // followed that time, going back from 25 to 5 would lead through all three entries a second
  // time.
  for (double back : {-20.0, 20.0}) {
    SCOPED_TRACE(back);
    manual.stepReference(back);
    step(0);
    // Ten seconds of real progress after the jump, in case a repeat would show only once time
    // moves on.
    step(10);
    EXPECT_TRUE(take().empty()) << "the radio's past happens once";
    bool ok = false, power = false;
    in([&](GXWifiService* s) { ok = s->getPower(power); });
    EXPECT_TRUE(ok && power);
  }
}

TEST_F(GXWifiServiceTest, WhatTheRadioDoesAtTimeZeroIsDeliveredOnce) {
  plat::wifi::Event resume, on;
  // Time zero is the edge between the state the service starts from and the events it has to
  // deliver. The scan-ready event and the cache update are delivered with the first advance, while
  // the power at zero belongs to the starting state.
  resume.time = 0, resume.resumeScan = true;
  on.time = 0, on.power = true;  // the state at the start: read, not posted
  rec.events = {resume, on};
  rec.cacheUpdates = {plat::wifi::Scan{0, 0, {net(kY, 1, -60, 0)}}};
  start();
  advance(1);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanReady, kNotificationScan}));
  // A step of no length and then one of a second: neither may find the entries at zero again.
  advance(0);
  advance(1);
  EXPECT_TRUE(take().empty());
}

TEST_F(GXWifiServiceTest, SwitchingThePowerFirstDeliversWhatTheRadioDidUntilThen) {
  plat::wifi::Event roam;
  roam.time = 5, roam.associated = net(kY, 11, -55, 0, "office");
  rec.events = {roam};
  rec.cacheUpdates = {plat::wifi::Scan{5, 0, {net(kZ, 1, -60, 0)}}};
  start();
  advance(2);
  take();
  // Moves the clock without advanceRadio(), so the radio stands at 2 while the roam and the cache
  // update at 5 are already due.
  clock = clock.load() + 5;  // the radio's tick has not come yet
  in([](GXWifiService* s) { EXPECT_TRUE(s->setPower(false)); });
  advance(1);
  // The roam and the scan happened before the switch and must be heard before it; otherwise a
  // client would learn of a roam after being told that the power is off.
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationRoam, kNotificationScan, kNotificationPower}));
}

TEST_F(GXWifiServiceTest, PowerSwitchHostedNetworkAndQuiesce) {
  // The network this device itself offers, separate from the one it has joined.
  rec.hosted = net(kZ, 11, -20, 0, "hotspot");
  start();
  AccessPoint hosted;
  bool ok = false, power = true, quiesced = false;
  in([&](GXWifiService* s) {
    ok = s->getHostedNetwork(hosted);
    // A switch made by the service is posted to clients in the same way as a power event from the
    // radio.
    EXPECT_TRUE(s->setPower(false));
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(hosted.ssid, "hotspot");
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationPower);
  EXPECT_FALSE(got[0].data.power);
  advance(5);  // the switch holds on the timeline
  in([&](GXWifiService* s) {
    ok = s->getPower(power);
    s->quiesceWifi(true);
  });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(power);
  // Asked in a task of its own, after the one that made the request.
  in([&](GXWifiService* s) { quiesced = s->isWifiQuiesced(); });
  EXPECT_TRUE(quiesced);
}

TEST_F(GXWifiServiceTest, SupportedChannelsBySetSkippingBadEntries) {
  auto entry = [](plat::ValueRef v) { return plat::Value::dictionary({{"SUP_CHANNEL", v}}); };
  // Two entries are broken, one being no dictionary and one holding its channel as text. Channel
  // 36 and 165 stand after them, so stopping at the first bad entry would fail the test.
  rec.supportedChannels = {entry(plat::Value::int32(1)), entry(plat::Value::int32(14)), plat::Value::string("x"),
                           entry(plat::Value::string("36")), entry(plat::Value::int32(36)),
                           entry(plat::Value::int32(165))};
  start();
  struct Case {
    bool want24, want5;
    // The two flags choose the bands separately: 14 still counts as 2.4 GHz, 36 is in the other
    // band, and with neither flag the list stays empty.
    std::vector<int> channels;
  } cases[] = {{true, false, {1, 14}}, {false, true, {36, 165}}, {true, true, {1, 14, 36, 165}}, {false, false, {}}};
  for (const Case& c : cases) {
    std::vector<int> out;
    in([&](GXWifiService* s) { s->getSupportedChannels(out, c.want24, c.want5); });
    EXPECT_EQ(out, c.channels);
  }
}

TEST(GXWifiServiceCompare, AreWifisDifferent) {
  // Lists overlap by their offset: aps(0, 6) and aps(2, 6) share four MACs, and the second has two
  // new ones. Adding 10 keeps the last part at two digits.
  auto aps = [](int first, int count) {
    AccessPointVector v;
    for (int i = 0; i < count; ++i) {
      AccessPoint a;
      a.mac = "00:00:00:00:00:" + std::to_string(10 + first + i);
      v.push_back(a);
    }
    return v;
  };
  struct Case {
    AccessPointVector a, b;
    bool different;
  } cases[] = {
      {aps(0, 3), aps(0, 7), true},   // by count
      {aps(0, 6), aps(3, 6), true},   // 3 new of 6
      {aps(0, 6), aps(2, 6), false},  // 2 new of 6
      {{}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(GXWifiService::areWifisDifferent(c.a, c.b), c.different);
}

// The one network of a recording whose only scan holds `record`, read back
// the way a recording file is.
bool recordedNetwork(const plat::ValueRef& record, plat::wifi::Network& network) {
  // Encodes and parses the record instead of filling a Network by hand, because the parsed network
  // also tells which keys were present, and the tests below depend on that.
  plat::ValueRef scan =
      plat::Value::dictionary({{"Time", plat::Value::int32(0)}, {"Networks", plat::Value::array({record})}});
  plat::ValueRef root = plat::Value::dictionary({{"Scans", plat::Value::array({scan})}});
  std::vector<uint8_t> bytes;
  plat::plist::encode(*root, plat::plist::Format::Binary, bytes);
  plat::StatusOr<plat::wifi::Recording> parsed = plat::wifi::parseRecording(bytes.data(), bytes.size());
  // On false `network` is left as it was, so callers assert the result before they use it.
  if (!parsed.ok() || parsed->scans.size() != 1 || parsed->scans[0].networks.size() != 1) return false;
  network = parsed->scans[0].networks[0];
  return true;
}

TEST(GXWifiServiceMac, IsValidMac) {
  EXPECT_TRUE(GXWifiService::isValidMac("00:11:22:33:44:55"));
  // The lowest two bits of the first octet decide: 02 marks a locally administered address and 01
  // a group address. Neither identifies one particular access point. The last case has five octets
  // instead of six.
  EXPECT_FALSE(GXWifiService::isValidMac("02:00:00:00:00:01"));
  EXPECT_FALSE(GXWifiService::isValidMac("01:00:5e:00:00:01"));
  EXPECT_FALSE(GXWifiService::isValidMac("00:11:22:33:44"));
}

// A record counts as a background-scan network only when it carries none of
// mode, channel and SSID; one that carries them with the "missing" values is
// an ordinary network without a usable channel.
TEST(GXWifiServiceAccessPoint, PresentFieldsMakeAnOrdinaryNetwork) {
  // Every case has the same valid BSSID, so the one added key alone decides. A key that is present
  // with -1 or with no text is refused, where its absence is accepted.
  const std::string mac = "00:11:22:33:44:55";
  struct Case {
    const char* what;
    plat::ValueRef extra;  // one more entry of the record, or none
    const char* key;
    bool valid;
  } cases[] = {
      {"BSSID only", nullptr, nullptr, true},
      {"channel -1", plat::Value::int32(-1), "CHANNEL", false},
      {"mode -1", plat::Value::int32(-1), "AP_MODE", false},
      {"empty SSID", plat::Value::string(""), "SSID_STR", false},
      {"channel 6", plat::Value::int32(6), "CHANNEL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ValueRef record = plat::Value::dictionary({{"BSSID", plat::Value::string(mac)}});
    // Adds the key to a record that otherwise holds the BSSID alone; the first case adds nothing.
    if (c.key) record->setEntry(c.key, c.extra);
    plat::wifi::Network network;
    ASSERT_TRUE(recordedNetwork(record, network));
    AccessPoint ap;
    EXPECT_EQ(GXWifiService::getAccessPoint(network, ap, 100.0), c.valid);
  }
}

// An age is the time since the radio saw the access point. A negative one
// would stamp the sighting ahead of now, where the provider's scan cache keeps
// it until that time passes: it is taken as seen now, with a WARNING, and the
// access point stays in the scan. A missing age stays -1.
TEST(GXWifiServiceAccessPoint, ANegativeAgeIsTakenAsSeenNow) {
  // With now at 100, an age of 2500 ms gives the timestamp 97.5, and every negative age gives 100.
  // The last case is the lowest int64_t, which has no positive counterpart, so the conversion may
  // not negate it.
  struct Case {
    const char* what;
    plat::ValueRef age;  // "AGE" in milliseconds, or none
    double expected;
    bool warned;
  } cases[] = {
      {"no AGE", nullptr, -1.0, false},
      {"2500 ms", plat::Value::int32(2500), 2.5, false},
      {"0 ms", plat::Value::int32(0), 0.0, false},
      {"-1 ms", plat::Value::int32(-1), 0.0, true},
      {"-1000 ms", plat::Value::int32(-1000), 0.0, true},
      {"-30 s", plat::Value::int32(-30000), 0.0, true},
      {"most negative", plat::Value::int64(std::numeric_limits<int64_t>::min()), 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The channel makes this an ordinary network, which keeps the age the single thing that
    // varies.
    plat::ValueRef record = plat::Value::dictionary(
        {{"BSSID", plat::Value::string("00:11:22:33:44:55")}, {"CHANNEL", plat::Value::int32(6)}});
    if (c.age) record->setEntry("AGE", c.age);
    plat::wifi::Network network;
    ASSERT_TRUE(recordedNetwork(record, network));
    AccessPoint ap;
    GXLogCapture log;
    EXPECT_TRUE(GXWifiService::getAccessPoint(network, ap, 100.0));
    EXPECT_DOUBLE_EQ(ap.age, c.expected);
    EXPECT_DOUBLE_EQ(ap.timestamp, 100.0 - c.expected);
    const std::string text = log.text();
    // The warning must appear for the negative ages and stay away for zero and for a missing one.
    EXPECT_EQ(text.find("negative age") != std::string::npos, c.warned) << text;
  }
}

// An unusable named network on a scannable-looking channel is an error, any
// other unusable one a warning; the record says which fields were there.
TEST(GXWifiServiceAccessPoint, InvalidNetworksAreReportedByKind) {
  // Channel 166 with a name is an error. Taking away the name, or using channel 0 instead, lowers
  // the same refusal to a warning.
  struct Case {
    const char* ssid;
    int32_t channel;
    const char* level;
    const char* presence;
  } cases[] = {
      {"home", 166, "ERROR,", "isEPNONetwork, 0, m, (nil), c, 0x"},
      {"", 166, "WARNING,", "isEPNONetwork, 0, m, (nil), c, 0x"},
      {"home", 0, "WARNING,", "isEPNONetwork, 0, m, (nil), c, 0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ssid) + " " + std::to_string(c.channel));
    plat::ValueRef record = plat::Value::dictionary({{"BSSID", plat::Value::string("00:11:22:33:44:55")},
                                                     {"SSID_STR", plat::Value::string(c.ssid)},
                                                     {"CHANNEL", plat::Value::int32(c.channel)}});
    plat::wifi::Network network;
    ASSERT_TRUE(recordedNetwork(record, network));
    AccessPoint ap;
    GXLogCapture log;
    EXPECT_FALSE(GXWifiService::getAccessPoint(network, ap, 100.0));
    const std::string text = log.text();
    const size_t at = text.find("WIFI: getAccessPoint, invalid-network");
    ASSERT_NE(at, std::string::npos);
    // The level stands at the start of a line, so the search goes back from the message to the
    // preceding line break. Without one the message is on the first line, which starts at 0.
    const size_t line = text.rfind('\n', at);
    EXPECT_EQ(text.compare(line == std::string::npos ? 0 : line + 1, std::strlen(c.level), c.level), 0)
        << text.substr(line == std::string::npos ? 0 : line + 1, 40);
    // The record has no AP_MODE, so that pointer prints as (nil), which is how glibc writes a null
    // one. The channel and the SSID were present and print as addresses, even where the SSID has
    // no text.
    EXPECT_THAT(text.substr(at), ::testing::HasSubstr(c.presence));
    EXPECT_THAT(text.substr(at), ::testing::HasSubstr(", s, 0x"));
  }
}

// ---- scan buffer, background networks, manager restarts ----

plat::wifi::BufferRecord record(const std::string& mac, int channel, double age, int rssi = -70) {
  // The age is in seconds here, unlike the milliseconds net() takes.
  return plat::wifi::BufferRecord{mac, rssi, channel, age, 1};
}

// The generated access points of a scan-buffer batch: n records on channels
// 1 to 11, `bad` of them broken in turn by an all-zero MAC, a channel out of
// range and an age out of range.
std::vector<plat::wifi::BufferRecord> batch(int n, int bad, double lastAge = 3) {
  std::vector<plat::wifi::BufferRecord> out;
  for (int i = 0; i < n; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:22:33:00:%02x:%02x", i / 256, i % 256);
    // Channel and age follow from the index: record 2 has channel 3 and age 3.0. Tests use this to
    // name the values they expect.
    out.push_back(record(mac, 1 + i % 11, 1.0 + i % 7));
  }
  // The broken records come first, so with `bad` at 2 the first good one is record 2. `bad` may
  // not exceed n.
  for (int i = 0; i < bad; ++i) {
    plat::wifi::BufferRecord& r = out[static_cast<size_t>(i)];
    if (i % 3 == 0) r.bssid = "0:0:0:0:0:0";
    else if (i % 3 == 1) r.channel = 257;
    else r.age = -1;
  }
  // The age of the last record is set apart because the duplicate check depends on it. It needs at
  // least one record, so n must not be zero.
  out.back().age = lastAge;
  return out;
}

// Adds a device with a scan buffer and any number of clients, each with its own rate and active
// flag. Its tests call make() and add clients themselves, since the client of start() would
// already be registered for "ScanCache".
class GXWifiBackgroundTest : public GXWifiServiceTest {
 protected:
  void SetUp() override {
    // Comes first because it sets the root that the property list is written under.
    GXWifiServiceTest::SetUp();
    // A device with the scan buffer.
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
                                 plat::Value::dictionary({{"WLANBkgScanCache", plat::Value::int32(1)}})));
    // The platform information is cached for the process, so an earlier test's device would still
    // be seen without this.
    GXPlatformInfo::resetCachesForTesting();
  }
  void TearDown() override {
    // The clients hold a raw pointer to the service and must be gone before the base class
    // destroys it.
    svc->sync([&] { clients.clear(); });
    GXWifiServiceTest::TearDown();
  }
  // A client of "ScanCache" (and of "BgEntry" and "BgExit") with its
  // registration information; its posts land in `posted`.
  GXWifiService::Client* addClient(int rate, bool active) {
    // The pointer handed back stays valid until dropClient() or TearDown; ownership remains in
    // `clients`. Every client writes to the same `posted`, so the tests that count posts keep a
    // single one.
    GXWifiService::Client* raw = nullptr;
    svc->sync([&] {
      auto c = std::make_unique<GXWifiService::Client>(
          service.get(), svc,
          [this](int32_t, const GXWifiService_Type::Notification& n, const NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back({n, d});
          },
          nullptr);
      c->registerForNotification(kNotificationScanCache, RegInfo{rate, active});
      c->registerForNotification(kNotificationBgEntry);
      c->registerForNotification(kNotificationBgExit);
      raw = c.get();
      clients.push_back(std::move(c));
    });
    return raw;
  }
  void dropClient(GXWifiService::Client* c) {
    // Destroying the client is what ends its registrations, so the service works out its rate and
    // mode again from those that remain.
    svc->sync([&] { std::erase_if(clients, [c](const auto& p) { return p.get() == c; }); });
  }
  GXWifiService::WsbStatus status() {
    GXWifiService::WsbStatus st;
    in([&](GXWifiService* s) { st = s->wsbStatus(); });
    return st;
  }
  // The manager's cache state: whether "BGSCAN_CACHE" is on and its channel count.
  std::pair<bool, size_t> cacheState() {
    std::pair<bool, size_t> out{false, 0};
    in([&](GXWifiService* s) {
      plat::ValueRef st = s->radio().backgroundScanCacheState();
      // Inside a lambda a failed ASSERT leaves just the lambda. The test then goes on with {false,
      // 0}.
      ASSERT_TRUE(st);
      out = {st->entry("BGSCAN_CACHE")->boolValue(), st->entry("SCAN_CHANNELS")->size()};
    });
    return out;
  }
  int32_t profileRate() {
    // -1 is the answer when no profile is present, which keeps that apart from a programmed rate.
    int32_t rate = -1;
    in([&](GXWifiService* s) {
      if (plat::ValueRef p = s->radio().deviceProperty(plat::wifi::kDynamicProfile)) {
        p->entry(plat::wifi::kProfileScanFrequency)->numberAs(rate);
        int32_t duration = 0;
        p->entry(plat::wifi::kProfileDuration)->numberAs(duration);
        EXPECT_EQ(duration, 64800);
      }
    });
    return rate;
  }
  // Writes each network of the radio as text: "+" for an entry network, "-" for an exit network,
  // then the channel. kX watched for entry on channel 6 reads kX followed by "+6".
  std::vector<std::string> programmed() {
    std::vector<std::string> out;
    in([&](GXWifiService* s) {
      for (const auto& n : s->radio().backgroundScanNetworks())
        out.push_back(n.bssid + (n.entry ? "+" : "-") + std::to_string(n.channel));
    });
    return out;
  }
  static AccessPointVector aps(std::initializer_list<std::string> macs) {
    AccessPointVector out;
    for (const std::string& m : macs) {
      AccessPoint ap;
      ap.mac = m;
      ap.channel = 6;
      out.push_back(ap);
    }
    return out;
  }

  std::vector<std::unique_ptr<GXWifiService::Client>> clients;
};

TEST_F(GXWifiBackgroundTest, RatesModesAndPlaceholdersFollowTheClientsOfScanCache) {
  make();
  EXPECT_EQ(status().state, 0);
  auto* fast = addClient(60, false);
  EXPECT_EQ(status().state, 2);
  EXPECT_EQ(status().rate, 60);
  EXPECT_EQ(cacheState(), (std::pair<bool, size_t>{true, 13}));  // "Update" with channels 1 to 13
  EXPECT_EQ(profileRate(), 60);
  EXPECT_FALSE(status().isDummyScan);
  auto* slow = addClient(300, false);
  // The lowest rate wins: 60 and 300 give 60. Once the client with 60 is gone the rate rises to
  // 300, and without clients it returns to 3600 with the state at 0.
  EXPECT_EQ(status().rate, 60) << "a registration only lowers the rate";
  dropClient(fast);
  EXPECT_EQ(status().rate, 300);
  EXPECT_EQ(profileRate(), 300);
  dropClient(slow);
  EXPECT_EQ(status().state, 0);
  EXPECT_EQ(status().rate, 3600);
  EXPECT_EQ(cacheState(), (std::pair<bool, size_t>{false, 1}));

  // Rates outside 1..3599 count as 3600: the standard buffer, nothing programmed.
  auto* zero = addClient(0, false);
  auto* huge = addClient(5000, false);
  EXPECT_EQ(status().state, 2);
  EXPECT_EQ(status().rate, 3600);
  // The buffer is on, but with an empty channel list, in contrast to the thirteen channels that a
  // rate of 60 brought.
  EXPECT_EQ(cacheState(), (std::pair<bool, size_t>{true, 0}));
  EXPECT_EQ(profileRate(), 300) << "KeepStd programs no profile";

  // Placeholders never coexist with real networks.
  in([](GXWifiService* s) { s->setBackgroundScanNetworks(aps({kX}), {}); });
  // This client asks for active scanning while a real network is set, so there is no need for
  // placeholders yet.
  auto* active = addClient(3600, true);
  EXPECT_TRUE(status().haveActive);
  EXPECT_FALSE(status().isDummyScan);
  EXPECT_EQ(programmed(), (std::vector<std::string>{kX + "+6"}));
  in([](GXWifiService* s) { s->setBackgroundScanNetworks({}, {}); });
  // Kept in a named variable because `dummies` refers into it; a reference into the temporary from
  // status() would dangle.
  const GXWifiService::WsbStatus st = status();
  const auto& dummies = st.dummyMacs;
  EXPECT_TRUE(status().isDummyScan);
  // With no real network left, the active client gets three placeholders, one each on channels 1,
  // 6 and 11, all of them as entry networks.
  EXPECT_EQ(programmed(), (std::vector<std::string>{dummies[0] + "+1", dummies[1] + "+6", dummies[2] + "+11"}));
  for (const std::string& mac : dummies) EXPECT_TRUE(GXWifiService::isValidMac(mac)) << mac;
  EXPECT_EQ(dummies[0].substr(0, 9), dummies[2].substr(0, 9)) << "one vendor prefix";
  in([](GXWifiService* s) { s->setBackgroundScanNetworks(aps({kX}), aps({kY})); });
  // Real networks replace the placeholders completely instead of joining them.
  EXPECT_EQ(programmed(), (std::vector<std::string>{kX + "+6", kY + "-6"}));
  in([](GXWifiService* s) { s->setBackgroundScanNetworks({}, {}); });
  EXPECT_EQ(programmed().size(), 3u);
  dropClient(active);
  EXPECT_FALSE(status().haveActive);
  EXPECT_TRUE(programmed().empty()) << "no client wants active scanning any more";
  dropClient(zero);
  dropClient(huge);
}

// One recording covers the fate of a batch: not delivered, posted, duplicate, discarded, empty and
// oversized.
TEST_F(GXWifiBackgroundTest, BufferBatchesAreCheckedBeforeScanCacheIsPosted) {
  rec.bufferBatches = {
      {5, batch(10, 0)},    // the buffer is still off: not delivered
      {10, batch(10, 2)},   // 8 good of 10: posted
      {15, batch(8, 0, 10)},  // as many as kept and not newer than them: a duplicate
      {20, batch(10, 3)},   // 3 bad of 10: discarded
      {25, {}},             // empty: only logged
      {30, batch(170, 0)},  // beyond 160: reported, still posted
  };
  make();
  // Passes the batch at 5 before any client exists, so the buffer is not yet on when it arrives.
  advance(6);
  auto* c = addClient(3600, false);
  take();
  const double start = clock.load() - 6;
  advance(4);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getWsbResults(results, when); });
  // Ten records, the first two broken. Two bad of ten are tolerated and left out; with three, as
  // in the batch at 20, the whole batch is dropped.
  ASSERT_EQ(results.size(), 8u);
  EXPECT_EQ(when, start + 10);
  EXPECT_EQ(results[0].mac, "00:22:33:00:00:02");
  EXPECT_EQ(results[0].channel, 3);
  // Record 2 is the first good one. Its age is 3.0, so it was seen at 7 on the recording's time.
  EXPECT_DOUBLE_EQ(results[0].timestamp, start + 10 - 3.0);
  {
    GXLogCapture log;
    // This batch has eight records, as many as were kept. Its last one, aged 10 at time 15, was
    // seen at 5, earlier than the last kept one, which was seen at 7.
    advance(5);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("WsbCb, duplicate"));
  }
  EXPECT_TRUE(notifications().empty());
  advance(5);
  EXPECT_TRUE(notifications().empty());
  in([&](GXWifiService* s) { s->getWsbResults(results, when); });
  EXPECT_TRUE(results.empty()) << "a discarded batch leaves nothing";
  // Passes the empty batch at 25 and the one at 30 together; the single post belongs to the
  // latter.
  advance(10);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
  in([&](GXWifiService* s) { s->getWsbResults(results, when); });
  // A batch above 160 records is not cut down.
  EXPECT_EQ(results.size(), 170u);
  dropClient(c);
}

TEST_F(GXWifiBackgroundTest, ABatchAfterTheClockWasSetBackIsNoDuplicate) {
  make();
  auto* c = addClient(3600, false);
  take();
  // Equal counts, with last ages of 3 and 5. Judged by count and sighting time alone, the later
  // batch would look like a repeat after the clock change: its last sighting lies at -2605 and the
  // kept one at 997.
  const std::vector<plat::wifi::BufferRecord> first = batch(10, 0), later = batch(10, 0, 5);
  in([&](GXWifiService* s) { s->onScanBufferResults(&first); });
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
  clock = clock.load() - 3600.0;  // the clock is set back an hour
  in([&](GXWifiService* s) { s->onScanBufferResults(&later); });
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getWsbResults(results, when); });
  // The kept time follows the clock back, so the batches after this one are compared with the new
  // time.
  EXPECT_EQ(when, clock.load());
  ASSERT_EQ(results.size(), 10u);
  EXPECT_DOUBLE_EQ(results.back().age, 5.0);
  dropClient(c);
}

TEST_F(GXWifiBackgroundTest, AnAllZeroMacIsABadRecordHoweverItIsWritten) {
  make();
  auto* c = addClient(3600, false);
  take();
  // The same address in short, full and mixed spelling. A comparison with one fixed text would
  // miss the others.
  for (const char* zero : {"0:0:0:0:0:0", "00:00:00:00:00:00", "0:00:0:0:00:0"}) {
    SCOPED_TRACE(zero);
    // Moves past the batch of the previous round, so that none of the three can be taken for a
    // duplicate.
    clock = clock.load() + 60;
    std::vector<plat::wifi::BufferRecord> records = batch(10, 0);
    records[4].bssid = zero;
    in([&](GXWifiService* s) { s->onScanBufferResults(&records); });
    EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
    AccessPointVector results;
    double when = 0;
    in([&](GXWifiService* s) { s->getWsbResults(results, when); });
    // One bad record of ten is within the limit: the batch is posted and the record left out.
    EXPECT_EQ(results.size(), 9u);
    for (const AccessPoint& ap : results) EXPECT_NE(ap.mac, zero);
  }
  dropClient(c);
}

TEST_F(GXWifiBackgroundTest, ALastAgeBeyondTheIntegerRangeMakesADuplicate) {
  make();
  auto* c = addClient(3600, false);
  take();
  // 1e19 is beyond the range of a 64-bit integer, whose largest value is about 9.2e18, and
  // infinity is beyond any. Converting them to an integer is undefined in C++, so the check for
  // duplicates has to cope with them as doubles.
  for (double age : {1e19, -1e19, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(age);
    // Makes the `first` batch of each round newer than what the round before left behind.
    clock = clock.load() + 10;
    const std::vector<plat::wifi::BufferRecord> first = batch(10, 0), again = batch(10, 0, age);
    in([&](GXWifiService* s) { s->onScanBufferResults(&first); });
    EXPECT_EQ(notifications(), (std::vector<int>{kNotificationScanCache}));
    in([&](GXWifiService* s) { s->onScanBufferResults(&again); });
    // Older than the kept batch: a duplicate; from the future: a new batch
    // with one bad record.
    EXPECT_EQ(notifications(), age > 0 ? std::vector<int>{} : std::vector<int>{kNotificationScanCache});
  }
  dropClient(c);
}

TEST_F(GXWifiBackgroundTest, FoundAndLostNetworksPostAndSurviveAManagerRestart) {
  const std::string kG = "00:11:22:00:00:0a";
  // One background observation at time t. Every network is on channel 6 with rssi -61, which the
  // results are checked against.
  auto seen = [&](double t, std::vector<std::string> macs) {
    plat::wifi::Observation o{t, {}};
    for (const std::string& m : macs) o.networks.push_back(net(m, 6, -61, 0));
    return o;
  };
  // Both networks are seen at 10 and 20, none at 30, 40 and 50, and kX again at 70. kG is watched
  // but does not show up at all.
  rec.observations = {seen(10, {kX, kY}), seen(20, {kX, kY}), seen(30, {}), seen(40, {}), seen(50, {}),
                      seen(70, {kX})};
  plat::wifi::Event suspend, resume, restart;
  suspend.time = 12, suspend.bgScanSuspended = true;
  resume.time = 14, resume.bgScanSuspended = false;
  restart.time = 60, restart.managerRestart = true;
  rec.events = {suspend, resume, restart};
  make();
  auto* c = addClient(3600, false);
  take();
  in([&](GXWifiService* s) {
    s->setBackgroundScanNetworks(aps({kX, kG}), aps({kY}));
    // An exit network has to be missing from two observations in a row before it counts as lost.
    s->setBackgroundExitScanCount(2);
  });
  advance(10);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationBgEntry}));
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getBackgroundScanResults(results, when); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mac, kX);
  EXPECT_EQ(results[0].rssi, -61);
  EXPECT_EQ(results[0].channel, -1);  // a background-scan network carries no channel
  {
    GXLogCapture log;
    // This step also passes the suspension at 12 and the resumption at 14, whose log line is
    // checked here.
    advance(10);  // still there: nothing new
    EXPECT_THAT(log.text(), ::testing::HasSubstr("background ePNO scan is resumed - suspended for"));
  }
  EXPECT_TRUE(notifications().empty());
  advance(10);
  EXPECT_TRUE(notifications().empty()) << "one observation without the exit network";
  advance(10);
  // Missing at 30 and at 40, kY reaches the count of two. The observation at 50 misses it as well
  // and must not post again.
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationBgExit}));
  in([&](GXWifiService* s) { s->getBackgroundScanResults(results, when); });
  EXPECT_TRUE(results.empty());
  advance(10);
  EXPECT_TRUE(notifications().empty()) << "lost once";

  advance(10);  // the manager restarts and gets its lists again
  in([](GXWifiService* s) { EXPECT_EQ(s->radio().restarts(), 1); });
  // All three networks are programmed again, kY included, although its loss has already been
  // posted.
  EXPECT_EQ(programmed(), (std::vector<std::string>{kX + "+6", kG + "+6", kY + "-6"}));
  advance(10);
  // kX was last seen at 20, so its return at 70 is a new find and shows that the restored lists
  // are at work.
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationBgEntry}));
  dropClient(c);
}

TEST_F(GXWifiBackgroundTest, APlaceholderSeenByABackgroundScanIsRenewed) {
  const std::string first = GXWifiService::kDummyNetworkMacs[0], second = GXWifiService::kDummyNetworkMacs[1];
  // Real networks that happen to carry the MACs of the first two placeholders, one at each
  // observation.
  rec.observations = {{10, {net(first, 1, -50, 0)}}, {20, {net(second, 6, -50, 0)}}};
  make();
  auto* c = addClient(600, true);
  ASSERT_TRUE(status().isDummyScan);
  take();
  advance(10);
  EXPECT_EQ(notifications(), (std::vector<int>{kNotificationBgEntry}));
  auto st = status();
  EXPECT_EQ(st.dummyMacs[0].substr(0, 6), "12:34:");
  // Only the placeholder that was seen gets a new MAC; the others stay as they are.
  EXPECT_EQ(st.dummyMacs[1], second);
  EXPECT_TRUE(st.isDummyScan);
  EXPECT_EQ(programmed().front(), st.dummyMacs[0] + "+1") << "programmed again with the renewed MAC";
  advance(10);
  st = status();
  // The second placeholder is renewed with another prefix than the first.
  EXPECT_EQ(st.dummyMacs[1].substr(0, 6), "56:78:");
  dropClient(c);
}

TEST_F(GXWifiServiceTest, AFailedDeviceListIsReadAgainOnceFiveSecondsLater) {
  // With one failure the retry finds the device. With two the retry fails as well, and the service
  // stays without a device.
  for (int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    // A new clock for each round. It must outlive the service of that round, which is why the
    // service is destroyed at the end of the loop body.
    plat::ManualClock manual;
    rec.deviceListFailures = failures;
    make();
    in([](GXWifiService* s) { EXPECT_FALSE(s->hasWifiDevice()); });
    // Stops just short of the five seconds; the next 0.1 completes them and lets the retry run.
    manual.advance(4.9);
    in([](GXWifiService* s) { EXPECT_FALSE(s->hasWifiDevice()); });
    manual.advance(0.1);
    settle();
    in([&](GXWifiService* s) { EXPECT_EQ(s->hasWifiDevice(), failures == 1); });
    // A minute more would reveal a timer that keeps repeating.
    manual.advance(60);
    settle();
    in([&](GXWifiService* s) { EXPECT_EQ(s->hasWifiDevice(), failures == 1) << "one retry only"; });
    svc->sync([&] {
      service->shutdown();
      service.reset();
    });
  }
  make();  // for TearDown
}

// ---- the fence Wi-Fi scanner ----

class GXFenceScannerTest : public GXWifiServiceTest {
 protected:
  void SetUp() override {
    GXWifiServiceTest::SetUp();
    // The timers read this clock, so it must be in place before a test starts the service.
    manual.emplace();
    setting("FenceWifiScannerEnabled", true);
    setting("FenceEnableWifiTracking", true);
  }
  void TearDown() override {
    // The service goes before the clock that its timers depend on.
    GXWifiServiceTest::TearDown();
    manual.reset();
  }
  template <typename T>
  void setting(const char* key, T value) {
    ASSERT_TRUE(GXDaemonSettings::instance()->set(key, value));
  }
  // Both clocks: the service's and the one its timers read.
  void tick(double seconds) {
    // Both clocks move by the same amount, but advanceRadio() is not called. advance() is the
    // reverse: it plays the radio's events and leaves the timers alone.
    clock = clock.load() + seconds;
    manual->advance(seconds);
    settle();
  }
  // Hands a list directly to the scanner, without the radio, its filters or the scan queue.
  void scan(std::initializer_list<std::string> macs) {
    AccessPointVector list;
    for (const std::string& m : macs) {
      AccessPoint ap;
      ap.mac = m;
      ap.channel = 6;
      list.push_back(ap);
    }
    in([&](GXWifiService* s) {
      s->processScan(list);
    });
  }
  std::vector<int> heard() {
    std::vector<int> out;
    // Drops the other notifications, such as those of the scans themselves, so tests compare entry
    // and exit alone.
    for (const Posted& p : take())
      if (p.notification == kNotificationBgEntry || p.notification == kNotificationBgExit) out.push_back(p.notification);
    return out;
  }
  static size_t scannerAssertions() {
    size_t n = 0;
    // Matches the name and the type, since other parts of the process may hold assertions too.
    for (const auto& a : plat::power::heldAssertions())
      if (a.name == "com.zarvo.geofixd.GXWifiServiceScanner" && a.type == plat::PowerAssertion::kPreventIdleSystemSleep)
        ++n;
    return n;
  }
  std::optional<plat::ManualClock> manual;
};

TEST_F(GXFenceScannerTest, EntryAndExitFollowTheirHysteresis) {
  start();
  // The values follow the order of AccessPoint's fields, so a field added in the middle of that
  // struct would shift them.
  in([](GXWifiService* s) { s->setBackgroundScanNetworks(AccessPointVector{{kX, "", -60, 1, 6, 0, 0}}, {}); });
  in([](GXWifiService* s) { s->setExitScanNetworks(AccessPointVector{{kY, "", -60, 1, 6, 0, 0}}); });
  in([](GXWifiService* s) { EXPECT_TRUE(s->radio().backgroundScanNetworks().empty()) << "the lists go to the scanner"; });
  // The scanner judges a scan only when enough time has passed since the last one it processed; 45
  // seconds is enough.
  clock = clock.load() + 45;
  scan({kX, kY, kZ});
  EXPECT_EQ(heard(), (std::vector<int>{kNotificationBgEntry}));
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getBackgroundScanResults(results, when); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mac, kX);
  EXPECT_EQ(when, clock.load());
  clock = clock.load() + 45;
  scan({kX, kY});  // not new: nothing
  EXPECT_TRUE(heard().empty());
  clock = clock.load() + 40;
  scan({kZ});  // 40 + 5 <= 45: only logged
  clock = clock.load() + 1;
  // 41 + 5 is above 45, so this scan is processed and is the first without kY. The one before it
  // did not count.
  scan({kZ});  // 41 since the last processed one
  clock = clock.load() + 45;
  scan({kZ});
  EXPECT_TRUE(heard().empty()) << "two scans without the exit network";
  clock = clock.load() + 45;
  scan({kZ, kX});  // the third: exit, and X is new again
  // kY is missing for the third processed scan in a row. kX was absent from the scan before, so it
  // counts as new again, and the entry is posted ahead of the exit.
  EXPECT_EQ(heard(), (std::vector<int>{kNotificationBgEntry, kNotificationBgExit}));
  clock = clock.load() + 45;
  scan({kZ});
  // An exit empties the list, so a network that stays away is reported once until the list is set
  // again.
  EXPECT_TRUE(heard().empty()) << "the exit list is empty now";
  in([](GXWifiService* s) {
    // With a count of 1 the first processed scan without kY is enough, where the default needed
    // three.
    s->setBackgroundExitScanCount(1);
    s->setExitScanNetworks(AccessPointVector{{kY, "", -60, 1, 6, 0, 0}});
  });
  clock = clock.load() + 45;
  scan({kZ});
  EXPECT_EQ(heard(), (std::vector<int>{kNotificationBgExit})) << "the exit count is the hysteresis";
}

TEST_F(GXFenceScannerTest, EntryHysteresisTwoNeedsTwoNewScansInARow) {
  setting("FenceWifiScannerEntryHysteresis", 2);
  start();
  // Two networks are watched, so the two new scans in a row may be the work of different ones.
  in([](GXWifiService* s) { s->setBackgroundScanNetworks(AccessPointVector{{kX, "", -60, 1, 6, 0, 0}, {kW, "", -60, 1, 6, 0, 0}}, {}); });
  for (auto macs : {std::vector<std::string>{kX}, {kX}, {kZ}, {kX}, {kW}}) {
    clock = clock.load() + 45;
    AccessPointVector list;
    for (auto& m : macs) list.push_back(AccessPoint{m, "", -60, 1, 6, 0, 0});
    in([&](GXWifiService* s) {
      s->processScan(list);
    });
  }
  // X new, X old (count back to 0), Z, X new (1), W new (2): one entry.
  EXPECT_EQ(heard(), (std::vector<int>{kNotificationBgEntry}));
}

TEST_F(GXFenceScannerTest, TimerScansHoldTheAssertionAndPowerEmptiesTheLists) {
  // Three scans share the usual 45 seconds, which gives the interval of 15 checked below.
  setting("FenceWifiScannerNumIntermediateScans", 3);
  plat::wifi::Event off, on;
  off.time = 100, off.power = false;
  on.time = 200, on.power = true;
  rec.events = {off, on};
  rec.scans = {plat::wifi::Scan{0, 0, {net(kX, 6, -60, 0)}}};
  start();
  in([](GXWifiService* s) {
    EXPECT_DOUBLE_EQ(s->scannerPingInterval(), 15.0);
    EXPECT_TRUE(s->isScannerAsserting());
    s->setBackgroundScanNetworks(AccessPointVector{{kX, "", -60, 1, 6, 0, 0}}, {});
  });
  EXPECT_EQ(scannerAssertions(), 1u);
  // The first timer scan is judged at once instead of waiting for two more.
  tick(15);  // the first scan is processed
  EXPECT_EQ(heard(), (std::vector<int>{kNotificationBgEntry}));
  tick(15);
  tick(15);  // two of three ignored, the fourth not new
  tick(15);
  EXPECT_TRUE(heard().empty());

  // The ticks have brought the clock to 1060, so this advances by the 40 seconds left until the
  // power off at 100.
  advance(100 - (clock.load() - 1000));
  EXPECT_EQ(scannerAssertions(), 0u) << "powered off";
  advance(100);
  EXPECT_EQ(scannerAssertions(), 1u);
  // Discards the power notifications before the scanner is tested again.
  take();
  // kX is still in the recorded scan, so an entry would be posted if the lists had survived the
  // power change.
  tick(15);
  tick(45);
  EXPECT_TRUE(heard().empty()) << "the lists were emptied at power on";
  // TearDown calls shutdown() once more, so a second call has to be harmless.
  in([](GXWifiService* s) { s->shutdown(); });
  EXPECT_EQ(scannerAssertions(), 1u) << "shutdown keeps the assertion";
}

TEST_F(GXFenceScannerTest, PassiveOnlyScansAndAZeroIntervalTicksEverySecond) {
  setting("WifiPassiveScansOnly", true);
  // An interval of zero would leave a timer without a pause; the scanner waits one second instead.
  setting("FenceWifiScannerScanInterval", 0);
  rec.scans = {plat::wifi::Scan{0, 0, {net(kX, 6, -60, 0)}}};
  // Opened before start(), so requests made while the service comes up are captured as well.
  GXLogCapture log;
  start();
  in([](GXWifiService* s) { EXPECT_DOUBLE_EQ(s->scannerPingInterval(), 1.0); });
  tick(1);
  // 14 is kScanTypePassive, chosen for the timer scans because of the first setting.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("dCOLLECT: requesting a scan, type, 14"));
}

// Uses the base fixture, which does not write the fence settings into its fresh root.
TEST_F(GXWifiServiceTest, WithoutTheSettingNoScannerRuns) {
  start();
  in([](GXWifiService* s) {
    EXPECT_FALSE(s->isScannerAsserting());
    EXPECT_EQ(s->scannerPingInterval(), 0);
  });
}

}  // namespace

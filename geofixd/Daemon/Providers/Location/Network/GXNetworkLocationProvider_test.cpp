// The network location service through the vendor, against the loopback
// location server: queries and their windows, stored answers and their
// notifications, retries on a manual clock, refusals.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"
#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"
#include "geofixd/Daemon/Core/testing/GXEntitlementGrant.h"
#include "geofixd/Daemon/Core/testing/GXPortTestCaller.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationRequesterQLS.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiServerResponseListener.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXSqliteCli.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/QLSTestServer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/External/QLS/QLSLocationRequest.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/powerlog/PowerLog.h"
#include "geofixd/Shared/GXMacAddress.h"
#include "platform/clock/ManualClock.h"
#include "platform/json/Json.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/syslog/Syslog.h"
#include "platform/syslog/testing/SyslogCapture.h"
#include "platform/telephony/TelephonyServer.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/ShellQuote.h"

namespace {

// The pointer is kept only so that its initializer runs: it hands the test program an environment
// built around the function that registers the service classes these tests start.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using plat::testing::eventually;
using NLP = GXNetworkLocationProvider;
namespace Type = GXNetworkLocationProvider_Type;

// One notification as the client callback received it. Entries are kept in order of arrival, so a
// test can check the sequence as well as the counts.
struct Published {
  int32_t notification;
  Type::NotificationData data;
};

// Runs the real service against a loopback server and records what it publishes. A test sets up
// its server, calls start() with the server's URL, reaches the provider through inService() and
// then waits on count() or sawTag(). Tests that need time to pass create a ManualClock before
// start(), so that the service runs on it from the beginning.
class GXNetworkLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services the network location service subscribes to, linked in
    // (their registrations live in their adapters' files).
    ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
    ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
    // The switch is stored before the service starts, because with location services off a query
    // is refused and pending keys are cleared, as PrivateModeAndLocationServicesOff shows.
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0",
                                      plat::Value::boolean(true), "mobile"));
  }
  void TearDown() override {
    // The client was created inside silo_, so it is destroyed there too, which keeps its end from
    // running beside one of its callbacks. A test that failed before start() made it has no client
    // to reset.
    if (client_) silo_->sync([&] { client_.reset(); });
  }

  // The world: a seeded model from the project's generator.
  plat::ValueRef world(QLSTestServer& server, int aps) {
    const std::string data = server.path("world.json");
    const std::string truth = server.path("truth.json");
    // The generator writes two files from the same seed: the data the server answers from, and the
    // truth the test compares with. The fixed seed gives the same world on each run, and a failing
    // command throws, which ends the test here.
    plat::testing::runOrThrow(
        plat::testing::python3() + " " +
        plat::testing::shellQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world/gx-radio-world") +
        " --seed 7 --aps " + std::to_string(aps) + " --towers 3 --server " + plat::testing::shellQuoted(data) +
        " --truth " + plat::testing::shellQuoted(truth));
    std::ifstream in(data);
    server.setData(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    std::ifstream t(truth);
    plat::StatusOr<plat::ValueRef> parsed =
        plat::json::parse(std::string((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>()));
    // Null when the truth file does not parse. Callers dereference the result directly, so such a
    // failure shows up there.
    return parsed.ok() ? *parsed : nullptr;
  }

  void start(const std::string& url, bool exponential = true) {
    auto settings = GXDaemonSettings::instance();
    // Both settings go in before the service is asked to run, so it cannot begin with the URL or
    // the retry mode of an earlier test.
    ASSERT_TRUE(settings->set("ZarvoLocationServer", url));
    ASSERT_TRUE(settings->set("IsExponentialRetryTimer", exponential));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(NLP::kServiceName));
    silo_->sync([&] {
      // The callback does no more than append under the lock. It captures this, so the client must
      // be gone before the fixture is, which TearDown sees to.
      client_ = Type::Client::create(
          [this](int32_t, const Type::Notification& n, const Type::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            published_.push_back({n, d});
          },
          nullptr, silo_);
      // Registers for each value of the Notification enum. A kind left out here would never reach
      // published_, and a test that expects none of it would pass for the wrong reason.
      for (auto n : {Type::kNotificationQueryResponseCell, Type::kNotificationQueryResponseWifi,
                     Type::kNotificationQueryResponseFinishedCells, Type::kNotificationQueryResponseFinishedWifis,
                     Type::kNotificationQueryResponseFinished, Type::kNotificationQueryResponseError,
                     Type::kNotificationQueryResponseRetry}) {
        client_->registerForNotification(n);
      }
    });
    // Registrations are in once a round trip through the service has passed;
    // the client manager it subscribed to has begun once its silo has run a
    // task (so no test ends while it still starts).
    NLP::doSync([](NLP*) {});
    GXClientManagerAdapter::getSilo()->sync([] {});
  }

  template <typename F>
  auto inService(F f) {
    // The result is value-initialized because the ASSERT below leaves only the inner lambda: with
    // no provider the caller gets false, 0 or 0.0 along with the recorded failure. The type is
    // taken from what f returns, so f must return something, which is why some callers end in
    // "return 0".
    decltype(f(static_cast<NLP*>(nullptr))) result{};
    // doSync returns after the lambda has run, so capturing the caller's locals by reference is
    // fine, and what f reads is consistent with the silo's other work.
    NLP::doSync([&](NLP* p) {
      ASSERT_NE(p, nullptr);
      result = f(p);
    });
    return result;
  }

  // Asks for `macs` (the cache on) and waits for the query's Finished.
  // Answers come in batches 0.05 s apart on the service's clock.
  bool askAndAwaitFinished(plat::ManualClock& clock, const std::vector<std::string>& macs) {
    // The first four lists are GSM/UMTS, TD-SCDMA, CDMA and LTE cells, then come the MACs. The
    // result is the request's tag, or -1 when nothing was sent.
    const int32_t tag =
        inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); });
    // A refused query ends here at once, since no Finished would come for -1. Otherwise each poll
    // moves the manual clock by one batch interval; nothing else moves it, so waiting without the
    // advance would stall on an answer of several batches.
    return tag >= 0 && eventually([&] {
             clock.advance(0.05);
             return sawTag(Type::kNotificationQueryResponseFinished, tag);
           });
  }

  size_t count(int32_t notification) {
    std::lock_guard<std::mutex> g(lock_);
    size_t n = 0;
    // The comparison yields 0 or 1, so the sum is the number of matches.
    for (const auto& p : published_) n += p.notification == notification;
    return n;
  }
  // Matches the tag as well as the kind, so the Finished of an earlier query is not taken for the
  // one a test waits for.
  bool sawTag(int32_t notification, int32_t tag) {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& p : published_) {
      if (p.notification == notification && p.data.tag == tag) return true;
    }
    return false;
  }

  // Declared first, so it is constructed before the other members and destroyed after them: the
  // silo and client never outlive the directory tree they run in.
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXNetworkLocationProviderTestClient");
  std::unique_ptr<Type::Client> client_;
  // Guards published_, which the client callback appends to while the test thread polls it.
  std::mutex lock_;
  std::vector<Published> published_;
};

// Keeps the order of the truth file, so element i of the result belongs to element i of "aps". The
// truth must not be null.
std::vector<std::string> macsOf(const plat::ValueRef& truth) {
  std::vector<std::string> macs;
  for (const auto& ap : truth->entry("aps")->elements()) macs.push_back(ap->entry("mac")->str());
  return macs;
}

// Follows one query from end to end: what is sent, what is published and in which order, what
// lands in the cache, and why the same question is not sent twice.
TEST_F(GXNetworkLocationProviderTest, AnswersAreStoredAndPublishedInOrder) {
  QLSTestServer server;
  auto truth = world(server, 120);
  start(server.url());
  std::vector<std::string> macs = macsOf(truth);
  macs.push_back("02:ff:ff:ff:ff:01");  // unknown to the server
  macs.push_back("not a mac");           // dropped before anything is sent
  GXWifiServerResponseListener listener;
  // The listener lives on this test's stack and is known to the service from here on, so it has to
  // be removed again before the test returns.
  ASSERT_TRUE(inService([&](NLP* p) { return p->addServerResponseListener(&listener); }));

  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));

  {
    std::lock_guard<std::mutex> g(lock_);
    // Of the 122 strings given, one is no MAC and one is unknown to the server. The unknown one
    // gets no notification of its own, which leaves 120 Wi-Fi notifications and two closing ones.
    // No cell was stored, so FinishedCells does not appear.
    ASSERT_EQ(published_.size(), 122u);  // 120 located, then 3 and 5
    for (size_t i = 0; i < 120; ++i) EXPECT_EQ(published_[i].notification, Type::kNotificationQueryResponseWifi);
    EXPECT_EQ(published_[120].notification, Type::kNotificationQueryResponseFinishedWifis);
    // The last entry is the Finished notification; its count covers the stored positions, 120, and
    // leaves out the unknown access point although that was answered too.
    EXPECT_EQ(published_[121].data.wifiCount, 120);
    EXPECT_EQ(published_[121].data.cellCount, 0);
  }
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  QLSLocationRequest request;
  plat::PBDataReader reader(sent[0].body);
  ASSERT_TRUE(request.readFrom(reader));
  // 120 from the world plus the unknown one. The malformed string was dropped, so it does not take
  // up a place in the request.
  EXPECT_EQ(request.wirelessAPsCount(), 121u);
  // 120 access points within 150 m of one place: some tile is hit more than once.
  const size_t requested = inService([&](NLP* p) {
    // Removal and reading happen in one silo task, so no answer can change the listener's list
    // between the two steps.
    p->removeServerResponseListener(&listener);
    return listener.lastRequests().size();
  });
  EXPECT_GE(requested, 1u);

  // Stored where the truth says, with the server's accuracy.
  const auto& first = truth->entry("aps")->elements()[0];
  auto entry = GXWifiAccessPointLocationRepository::instance().findByMacAddress(
      transit::GXMacAddress::fromColonSeparatedString(first->entry("mac")->str()));
  ASSERT_TRUE(entry.has_value());
  double lat = 0;
  first->entry("lat")->numberAs(lat);
  // 1e-7 degree is about a centimetre, enough to absorb the rounding of coordinates on their way
  // through the request format and the database.
  EXPECT_NEAR(entry->getLocation().coordinate.latitude, lat, 1e-7);
  auto unknown = GXWifiAccessPointLocationRepository::instance().findByMacAddress(
      transit::GXMacAddress::fromColonSeparatedString("02:ff:ff:ff:ff:01"));
  ASSERT_TRUE(unknown.has_value());
  // An access point the server does not know is stored as well, with a negative accuracy. That row
  // is what records it as answered, so the repeated query below does not send it again.
  EXPECT_LT(unknown->getLocation().horizontalAccuracy, 0);

  // Everything was answered within 28800 s: nothing is asked again.
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 0);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The metrics query of the network queries counts what the service asked
// since the last one, read in the service's silo.
TEST_F(GXNetworkLocationProviderTest, TheNetworkQueriesMetricCarriesTheServiceCounters) {
  QLSTestServer server;
  auto truth = world(server, 3);
  start(server.url());
  const std::vector<std::string> macs = macsOf(truth);
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));

  // Captures the log only while the metric is submitted, so each report's text holds its own lines
  // and the second cannot match what the first wrote.
  const auto report = [] {
    GXLogCapture log;
    GXDaemonStats::submitMetric(GXDaemonStats_Type::kLocationNetworkQueries, GXDaemonStats_Type::kQueriedBundleId);
    return log.text();
  };
  const std::string first = report();
  // Three MACs went out in a single request, so wifisQueried is 3 while totalRequests is 1.
  EXPECT_NE(first.find("cellsQueried,0,wifisQueried," + std::to_string(macs.size()) +
                       ",locationsQueried,0,totalRequests,1,"),
            std::string::npos)
      << first;
  // Nothing was asked between the two reports, so the zeros show that reading the counters also
  // clears them.
  const std::string second = report();
  EXPECT_NE(second.find("cellsQueried,0,wifisQueried,0,locationsQueried,0,totalRequests,0,totalRequestsSuccessful,0,"),
            std::string::npos)
      << second;
}

// Walks through a whole back-off sequence: four retries at growing intervals, then an Error and
// nothing more.
TEST_F(GXNetworkLocationProviderTest, ResetConnectionsAreRetriedWithBackOffThenSilence) {
  plat::ManualClock clock;
  QLSTestServer server;
  // One script entry serves the whole test: each of the five requests meets a reset connection.
  server.setScript(R"(["reset"])");
  start(server.url());
  const std::vector<std::string> macs = {"02:00:00:00:00:07"};
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);

  // After failure n the wait lies between 8^n and 2 x 8^n seconds: 8 to 16 after the first, 64 to
  // 128 after the second, 4096 to 8192 after the fourth. The value varies inside the window, so
  // only its bounds can be checked.
  const std::pair<double, double> windows[] = {{8, 16}, {64, 128}, {512, 1024}, {4096, 8192}};
  for (size_t failure = 1; failure <= 4; ++failure) {
    ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == failure; })) << failure;
    // Read once and used for both the check and the advance, since the timer was armed with this
    // very value.
    const double interval = inService([](NLP* p) { return p->retryInterval(); });
    EXPECT_GE(interval, windows[failure - 1].first);
    EXPECT_LE(interval, windows[failure - 1].second);
    EXPECT_TRUE(inService([](NLP* p) { return p->hasRetryTimer(); }));
    // The extra half second puts the clock clearly past the due time.
    clock.advance(interval + 0.5);
    // The first request plus one per retry so far: after failure 1 the server has seen 2 requests,
    // after failure 4 it has seen 5.
    ASSERT_TRUE(eventually([&] { return server.requests().size() == failure + 1; })) << failure;
  }
  // The fifth failure ends the sequence: Error, no timer, nothing more sent.
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseError) == 1; }));
  EXPECT_EQ(count(Type::kNotificationQueryResponseRetry), 4u);
  EXPECT_FALSE(inService([](NLP* p) { return p->hasRetryTimer(); }));
  // Counts failures, not retries sent: five requests failed, although only four Retry
  // notifications were published.
  EXPECT_EQ(inService([](NLP* p) { return p->queryRetries(); }), 5);
}

// Whether one line of `text` ends with `pattern`, in which each '*' stands
// for a run of characters other than ',' (a pointer, a time).
bool hasLineLike(const std::string& text, const std::string& pattern) {
  // A small recursive matcher. Text and pattern must run out together, which is what ties a match
  // to the end of the line.
  const std::function<bool(const char*, const char*)> match = [&](const char* t, const char* p) {
    if (*p == '\0') return *t == '\0';
    if (*p == '*') {
      // Tries the shortest run first, starting with the empty one, and takes one more character
      // each time the rest does not fit. A comma ends the search, so a '*' covers one field:
      // "pending, *, 2" fits "pending, 17, 2" but not "pending, 1, 7, 2".
      for (const char* u = t;; ++u) {
        if (match(u, p + 1)) return true;
        if (*u == '\0' || *u == ',') return false;
      }
    }
    // If the text ends first, its '\0' differs from *p and the && stops before t + 1 is read.
    return *t == *p && match(t + 1, p + 1);
  };
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Each place where the literal text before the first '*' occurs is a candidate start, so
    // whatever the log puts at the head of a line is skipped. Without a '*', find gives npos and
    // the whole pattern is searched for.
    for (size_t at = line.find(pattern.substr(0, pattern.find('*'))); at != std::string::npos;
         at = line.find(pattern.substr(0, pattern.find('*')), at + 1)) {
      if (match(line.c_str() + at, pattern.c_str())) return true;
    }
    // The last line may have no newline; leaving here also keeps end + 1 from wrapping round to 0.
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return false;
}

// Each step of a retry sequence names the size of every pending map (Wi-Fi,
// GSM/UMTS, TD-SCDMA, CDMA, LTE; the counter reset leaves TD-SCDMA out).
TEST_F(GXNetworkLocationProviderTest, RetryLinesNameEveryPendingMap) {
  plat::ManualClock clock;
  QLSTestServer server;
  server.setScript(R"(["reset"])");
  start(server.url());
  std::vector<GXTelephonyService_Type::Cell> gsm;
  // Every map gets a different size: 1 access point, 2 GSM, 5 TD-SCDMA, 3 CDMA and 4 LTE cells.
  // Two sizes printed in the wrong order would therefore change the expected "1, 2, 5, 3, 4".
  for (int ci = 0; ci < 2; ++ci) gsm.push_back({310, 26, 7, ci, -1, -1, -1, -1});
  std::vector<GXTelephonyService_Type::ScdmaCell> scdma(5);
  // Assigns through the base class reference, which fills MCC, MNC, LAC, CI and the other shared
  // fields and leaves the fields of ScdmaCell itself at their defaults.
  for (int ci = 0; ci < 5; ++ci) static_cast<GXTelephonyService_Type::Cell&>(scdma[ci]) = {460, 0, 5, ci, -1, -1, -1, -1};
  std::vector<GXTelephonyService_Type::CdmaCell> cdma(3);
  for (int i = 0; i < 3; ++i) {
    cdma[i].MCC = 310;
    cdma[i].SID = 4;
    cdma[i].NID = 1;
    cdma[i].BSID = 100 + i;
  }
  std::vector<GXTelephonyService_Type::LteCell> lte(4);
  for (int i = 0; i < 4; ++i) {
    lte[i].MCC = 262;
    lte[i].MNC = 1;
    lte[i].TAC = 4;
    lte[i].CI = i;
  }
  GXLogCapture log;
  ASSERT_GE(inService([&](NLP* p) {
              return p->queryLocations(gsm, scdma, cdma, lte, {"02:00:00:00:00:09"}, true, false, false);
            }),
            0);
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 1; }));
  // Firing the timer is what produces the cancelRetryTimer and onRetryTimer lines; the second
  // request at the server shows that it ran.
  clock.advance(inService([](NLP* p) { return p->retryInterval(); }) + 0.5);
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 2; }));
  inService([](NLP* p) {
    p->resetRetryCounters("GXWifiLocationProvider");
    return 0;
  });
  const std::string text = log.text();
  // The '*' fields are those that differ from run to run, such as pointers, times and the
  // interval. The reset line has four sizes after "pending", without the 5 of TD-SCDMA.
  for (const std::string& line : std::vector<std::string>{
           "NETWORK: areQueryRetriesNeeded, fQueryRetries, 1, pending, 1, 2, 5, 3, 4, currentRetry, -1, "
           "sinceRetrySequenceStart, *, needed, 1",
           "NETWORK: scheduleRetryTimer, retry.query, *, fQueryRetries, 1, pending, 1, 2, 5, 3, 4, timerInterval, *, "
           "isTimerNeeded, 1",
           "NETWORK: cancelRetryTimer, onRetryTimer, *, fQueryRetries, 1, pending, 1, 2, 5, 3, 4",
           "NETWORK: onRetryTimer, onRetryTimer, *, fQueryRetries, 1, pending, 1, 2, 5, 3, 4",
           "NETWORK: resetRetryCounters, GXWifiLocationProvider, *, fQueryRetries, *, pending, 1, 2, 3, 4, "
           "sinceLastReset, *"}) {
    EXPECT_TRUE(hasLineLike(text, line)) << line;
  }
}

// A query that goes out says whether it piggybacks the nearby access points
// and cells, how broad the link is and how many surrounding ones it asks for.
TEST_F(GXNetworkLocationProviderTest, AQueryNamesItsPiggybackAndLink) {
  QLSTestServer server;
  start(server.url());
  GXLogCapture log;
  // The last two flags ask for nearby access points and for nearby cells. This query sets the
  // first, the next one the second, so flags mixed up on the way would show as "0, 1" here.
  // Whether the link is broad depends on the machine, hence the '*'.
  ASSERT_GE(inService([&](NLP* p) {
              return p->queryLocations({}, {}, {}, {}, {"02:00:00:00:00:0a"}, true, true, false);
            }),
            0);
  ASSERT_GE(inService([&](NLP* p) {
              return p->queryLocations({{310, 26, 7, 1, -1, -1, -1, -1}}, {}, {}, {}, {}, true, false, true);
            }),
            0);
  const std::string text = log.text();
  EXPECT_TRUE(hasLineLike(text, "WIFI_LOC: isPiggybackNearby, 1, 0, isBroadConnection, *, nearbyWifis, 100, "
                                "nearbyCells, 0"));
  EXPECT_TRUE(hasLineLike(text, "WIFI_LOC: isPiggybackNearby, 0, 1, isBroadConnection, *, nearbyWifis, 1, "
                                "nearbyCells, 100"));
}

// With the exponential mode off the interval stays the same, and the window that holds back
// callers does not hold back the service's own retry.
TEST_F(GXNetworkLocationProviderTest, FixedRetryTimerAndPendingWindow) {
  plat::ManualClock clock;
  QLSTestServer server;
  server.setScript(R"(["reset"])");
  start(server.url(), /*exponential=*/false);
  const std::vector<std::string> macs = {"02:00:00:00:00:08"};
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 1; }));
  // A fixed 10 s, where the exponential mode would give 8 to 16 s after a first failure.
  EXPECT_EQ(inService([](NLP* p) { return p->retryInterval(); }), 10);
  // Asked less than 3600 s ago: not asked again by a caller.
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  EXPECT_EQ(server.requests().size(), 1u);
  // The key was asked only about 10 s ago, which was too recent for the caller above, yet the
  // retry timer sends it again.
  clock.advance(10.5);
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 2; }));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GXNetworkLocationProviderTest, AKeyThePeerOmitsIsAskedAgainAtMostOnceAMinute) {
  plat::ManualClock clock;
  QLSTestServer server;
  // The two MACs differ in kind: the first has a position, while the second is left out of the
  // answer altogether. An access point the server says it does not know would count as answered;
  // an omitted one does not.
  server.setData(R"({"aps": {"02:00:00:00:00:01": {"lat": 1, "lon": 2, "acc": 20}}, "omit": ["02:00:00:00:00:02"]})");
  start(server.url());
  const std::vector<std::string> macs = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
  ASSERT_TRUE(askAndAwaitFinished(clock, macs));
  // The located key has left the map and the omitted one stays, so the finish arms a retry for it.
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 1);
  ASSERT_TRUE(inService([](NLP* p) { return p->hasRetryTimer(); }));
  const double interval = inService([](NLP* p) { return p->retryInterval(); });
  EXPECT_GE(interval, 1.0);  // 8^0 to 2 x 8^0 s
  EXPECT_LE(interval, 2.0);
  clock.advance(interval);
  // First the interval passes, then small steps let the answer's batches through. Finished is
  // counted rather than matched by tag because the test did not start this request and has no tag
  // for it.
  ASSERT_TRUE(eventually([&] {
    clock.advance(0.05);
    return count(Type::kNotificationQueryResponseFinished) == 2;
  }));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  QLSLocationRequest again;
  plat::PBDataReader reader(requests[1].body);
  ASSERT_TRUE(again.readFrom(reader));
  // The requery carries just the omitted key; the one that was answered is not asked again.
  ASSERT_EQ(again.wirelessAPsCount(), 1u);
  EXPECT_EQ(*again.wirelessAPAtIndex(0)->macID(), "02:00:00:00:00:02");
  // Finished again within the minute: no new retry.
  EXPECT_FALSE(inService([](NLP* p) { return p->hasRetryTimer(); }));
}

// A cell an answer leaves out stays in its map, but counts as pending only
// while something can still answer it: the retry the finish armed, not after
// the requery's own finish, which arms nothing within the minute.
TEST_F(GXNetworkLocationProviderTest, AnOmittedCellIsPendingOnlyWhileAnAnswerCanCome) {
  plat::ManualClock clock;
  QLSTestServer server;
  // The key reads MCC-MNC-LAC-CI, the same four numbers as the cell below.
  server.setData(R"({"omit": ["310-26-7-100"]})");
  start(server.url());
  const GXCell cell(GXTelephonyService_Type::Cell{310, 26, 7, 100, -1, -1, -1, -1}, GXTelephonyService_Type::kRatUMTS);
  // This overload takes cells of mixed technology as GXCell, then the MACs.
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({cell}, {}, true); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  ASSERT_TRUE(inService([](NLP* p) { return p->hasRetryTimer(); }));
  // The armed timer is what makes the answer yes at this point.
  EXPECT_TRUE(inService([&](NLP* p) { return p->isQueryPending(cell); }));
  clock.advance(inService([](NLP* p) { return p->retryInterval(); }));
  ASSERT_TRUE(eventually([&] {
    clock.advance(0.05);
    return count(Type::kNotificationQueryResponseFinished) == 2;
  }));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(inService([](NLP* p) { return p->hasRetryTimer(); }));
  // The map still holds the key while isQueryPending says no, so the size of the map alone does
  // not tell whether an answer is on its way.
  EXPECT_EQ(inService([](NLP* p) { return p->pendingCellCount(); }), 1u);
  EXPECT_FALSE(inService([&](NLP* p) { return p->isQueryPending(cell); }));
}

TEST_F(GXNetworkLocationProviderTest, AClockSetBackDoesNotHoldKeysAsRecentlyAskedOrAnswered) {
  plat::ManualClock clock;
  QLSTestServer server;
  // The first MAC will be held back by the window for answered keys, the second by the window for
  // keys still waiting, so one test covers both stamps.
  server.setData(R"({"aps": {"02:00:00:00:00:01": {"lat": 1, "lon": 2, "acc": 20}}, "omit": ["02:00:00:00:00:02"]})");
  start(server.url());
  const std::vector<std::string> macs = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
  ASSERT_TRUE(askAndAwaitFinished(clock, macs));
  // One answered, one still waiting in the queue: neither is asked again now.
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  // With the system time set back two hours both stamps lie ahead of the
  // clock; they no longer count as recent, or the keys would wait hours more.
  clock.stepReference(-7200);
  // The step back is 7200 s. A plain "now minus stamp" would be about -7200, less than either
  // window, and would keep both keys waiting until the clock had caught up.
  EXPECT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 2; }));
  const auto requests = server.requests();
  QLSLocationRequest again;
  plat::PBDataReader reader(requests[1].body);
  ASSERT_TRUE(again.readFrom(reader));
  // Both keys are in the new request, the answered one and the one that was waiting.
  EXPECT_EQ(again.wirelessAPsCount(), 2u);
}

// With data protection reported as locked, an answer is filtered: what was asked for is stored,
// and surrounding cells volunteered by the server are dropped unless the request was a nearby one.
TEST_F(GXNetworkLocationProviderTest, WhileLockedOnlyAskedAccessPointsAndLteCellsAreKept) {
  QLSTestServer server;
  // "aps" answers what is asked, the two "extra" groups are added to an answer unasked, and
  // "nearby" holds what a nearby request gets.
  server.setData(R"({"aps": {"02:00:00:00:00:01": {"lat": 1, "lon": 2, "acc": 20}},
                     "extra_aps": {"02:00:00:00:00:0f": {"lat": 1, "lon": 2, "acc": 20}},
                     "extra_lte": {"262-1-4-99": {"lat": 48.1, "lon": 11.5, "acc": 400}},
                     "nearby": {"lte": {"262-1-4-98": {"lat": 48.2, "lon": 11.6, "acc": 400}}}})");
  start(server.url());
  // 0 reports the data as locked and 1 as available. It is called directly, so the test does not
  // depend on a real lock state.
  NLP::doSync([](NLP* p) { p->handleDataProtectionStatusChanged(0, GXTypeLocation()); });
  const std::vector<std::string> macs = {"02:00:00:00:00:01"};
  GXLogCapture log;
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); });
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  // The asked access point is published and the extra one is not.
  EXPECT_EQ(count(Type::kNotificationQueryResponseWifi), 1u);
  EXPECT_EQ(count(Type::kNotificationQueryResponseCell), 0u);
  // What the server said of the dropped cell is still on record.
  EXPECT_NE(log.text().find("MCC,262,MNC,001,TAC,0x4,CI,0x63,Confidence,70,Count,0,lock,-1,table,LteCellLocation"),
            std::string::npos);
  GXTypeLocation where;
  GXTelephonyService_Type::LteCell surrounding;
  surrounding.MCC = 262;
  surrounding.MNC = 1;
  surrounding.TAC = 4;
  surrounding.CI = 99;
  // The dropped cell was not stored either, so a lookup finds nothing.
  EXPECT_FALSE(inService([&](NLP* p) { return p->getLocation_LTE(surrounding, where); }));

  // The same kind of answer to a nearby request is kept.
  GXTypeLocation around;
  around.coordinate = {48.2, 11.6};
  const int32_t nearby = inService([&](NLP* p) { return p->queryNearbys(around); });
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, nearby); }));
  surrounding.CI = 98;
  // CI 98 comes from the "nearby" group. The service is still locked, so the kind of request alone
  // explains why this cell is kept while 99 was not.
  EXPECT_TRUE(inService([&](NLP* p) { return p->getLocation_LTE(surrounding, where); }));
  EXPECT_NEAR(where.coordinate.latitude, 48.2, 1e-9);
}

// Reachability from the landed rtnetlink source, pointed at a namespace of
// the test's own: no route, nothing sent (the keys wait); a route, and the
// pending keys go out.
TEST_F(GXNetworkLocationProviderTest, NoReachabilitySendsNothingUntilARouteAppears) {
  plat::testing::ScopedNetns netns("gxnlp");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  // Set before the service starts, so its reachability watch opens in this namespace and not in
  // the machine's own.
  setenv("PLATFORM_NETNS", netns.name().c_str(), 1);
  QLSTestServer server;
  start(server.url());
  const std::vector<std::string> macs = {"02:00:00:00:00:0b"};
  // The result is -1 because nothing was sent, yet the next check finds the key in the map. This
  // differs from running without a server URL, where the key is not even recorded.
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 1);
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(netns.run("ip link add v0 type veth peer name v1"));
  // A veth end has carrier only while its peer is up, so v1 is brought up although no traffic is
  // expected from it.
  ASSERT_TRUE(netns.run("ip link set v1 up"));
  ASSERT_TRUE(netns.run("ip link set v0 up"));
  ASSERT_TRUE(netns.run("ip route add default dev v0"));
  // Back on the network (routes are watched on the main run loop): the retry
  // timer (1 to 2 s) sends what waits.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return server.requests().size() == 1; }));
  // The variable belongs to the process, so it is cleared for the tests that follow.
  unsetenv("PLATFORM_NETNS");
}

// Covers three ways in which time and size limit the keys: the window after an answer, the trim to
// a maximum count and the purge by age.
TEST_F(GXNetworkLocationProviderTest, AnsweredWindowTrimAndPurge) {
  plat::ManualClock clock;
  QLSTestServer server;
  server.setData(R"({"aps": {"02:00:00:00:00:01": {"lat": 1, "lon": 2, "acc": 20}}})");
  start(server.url());
  const std::vector<std::string> known = {"02:00:00:00:00:01"};
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, known, true, false, false); });
  ASSERT_TRUE(eventually([&] {
    clock.advance(0.05);
    return sawTag(Type::kNotificationQueryResponseFinished, tag);
  }));
  // Answered: not asked again for 28800 s, then asked.
  clock.advance(28000);
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, known, true, false, false); }), -1);
  // 28000 + 801 = 28801 s since the answer, just past the 28800 s window.
  clock.advance(801);
  EXPECT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, known, true, false, false); }), 0);
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 2; }));

  // Seventy keys that wait: a trim keeps the last 60 in key order, a purge
  // by age 0 drops them all.
  server.setScript(R"(["ok", "ok", "reset"])");
  std::vector<std::string> waiting;
  // The last octet runs from 10 to 79, two digits each, so the keys sort in the order they are
  // made. The trim therefore drops the ten lowest, 10 to 19, and keeps 20 to 79.
  for (int i = 0; i < 70; ++i) waiting.push_back("02:00:00:01:00:" + std::to_string(10 + i));
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, waiting, true, false, false); }), 0);
  // The server has had two requests before, which account for the two "ok" entries, so this third
  // one meets the reset and leaves its keys waiting.
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 1; }));
  EXPECT_EQ(inService([](NLP* p) {
              p->trimPendingQueries();
              return p->pendingWifiCount();
            }),
            60u);
  // Age 0 gives no key any grace, so the 60 that survived the trim go as well.
  EXPECT_EQ(inService([](NLP* p) {
              p->clearDatabaseEntriesByAge(0);
              return p->pendingWifiCount();
            }),
            0u);
}

// An empty URL means there is nobody to ask: the query returns -1, leaves no key behind and arms
// no timer.
TEST_F(GXNetworkLocationProviderTest, WithoutAServerNothingIsRecordedOrSent) {
  start("");
  const std::vector<std::string> macs = {"02:00:00:00:00:09"};
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 0);
  EXPECT_FALSE(inService([](NLP* p) { return p->hasRetryTimer(); }));
}

// A lookup still queues a cell seen only locally; without a server no timer
// is armed for it, and a requery holds no power assertion that nothing would
// release.
TEST_F(GXNetworkLocationProviderTest, WithoutAServerAQueuedCellArmsNoTimerAndHoldsNoAssertion) {
  start("");
  const GXTelephonyService_Type::Cell cell{310, 26, 7, 4242, -1, -1, -1, -1};
  GXTypeLocation seen;
  seen.coordinate = {37.3, -122.0};
  seen.horizontalAccuracy = 50;
  seen.timestamp = plat::Clock::referenceNow();
  // Stores a local position only. No server has answered for this cell, and that is the state in
  // which a lookup puts its key in the queue.
  ASSERT_TRUE(inService([&](NLP* p) { return p->setLocation_GSM(cell, seen); }));
  GXTypeLocation found;
  ASSERT_TRUE(inService([&](NLP* p) { return p->getLocation_GSM(cell, found); }));
  ASSERT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingCellCount()); }), 1);
  EXPECT_FALSE(inService([](NLP* p) {
    // Resetting the counters is a moment at which waiting keys could arm a timer, so it is called
    // before the timer is checked.
    p->resetRetryCounters("GXUnifiedCellLocationProvider");
    return p->hasRetryTimer();
  }));
  EXPECT_EQ(inService([](NLP* p) {
              p->requeryLocations();
              // The assertion is released when a request ends. Here none is sent, so one taken by
              // the requery would stay held; the count has to be 0 straight after the call.
              return p->powerAssertionCount();
            }),
            0);
}

// A nearby request the requester refuses gets no answer nor failure: it
// holds no power assertion, and one it sends holds it until it ends.
TEST_F(GXNetworkLocationProviderTest, ARefusedNearbyRequestHoldsNoAssertion) {
  QLSTestServer server;
  start(server.url());
  // NAN compares false with everything, so a range check has to be written to catch it, while 91
  // is one degree beyond the pole. Both have to be refused before a request is made.
  for (const GXClientLocationCoordinate& place : {GXClientLocationCoordinate{NAN, 11.6}, GXClientLocationCoordinate{91.0, 11.6}}) {
    GXTypeLocation around;
    around.coordinate = place;
    EXPECT_EQ(inService([&](NLP* p) { return p->queryNearbys(around); }), -1);
    EXPECT_EQ(inService([](NLP* p) { return p->powerAssertionCount(); }), 0);
  }
  GXTypeLocation around;
  around.coordinate = {48.2, 11.6};
  const int32_t tag = inService([&](NLP* p) { return p->queryNearbys(around); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  // By the time Finished is published the assertion has been given back.
  EXPECT_EQ(inService([](NLP* p) { return p->powerAssertionCount(); }), 0);
  // Just the valid place reached the server; the two refused ones sent nothing.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Two switches stop the service from asking. In private mode a query is neither sent nor recorded;
// turning location services off also clears the keys that were already waiting.
TEST_F(GXNetworkLocationProviderTest, PrivateModeAndLocationServicesOff) {
  QLSTestServer server;
  server.setScript(R"(["reset"])");
  start(server.url());
  const std::vector<std::string> macs = {"02:00:00:00:00:0a"};
  const std::vector<std::string> other = {"02:00:00:00:00:0c"};
  // The daemon core's private-mode routine reaches the service.
  GXDaemonPrivateMode::apply(true);
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), -1);
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 0);
  // A key waiting for a retry, then location services go off: every cache
  // and pending key is cleared, and nothing more is asked.
  GXDaemonPrivateMode::apply(false);
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  // Waits for the failure, so that the key is really in the queue for a retry when the switch goes
  // off.
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 1; }));
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(false),
                                    "mobile"));
  // What the client manager tells its clients when the switch goes off.
  EXPECT_EQ(inService([](NLP* p) {
              // Delivered by hand inside the silo, with the stored setting already changed,
              // because the service has to see the new value when it handles the notification. The
              // count is read in the same task.
              p->onManagerNotification(GXClientManager_Type::kNotificationLocationServicesStatus, 0);
              return p->pendingWifiCount();
            }),
            0u);
  // Uses a key that was not asked before, so the refusal cannot come from the window for recently
  // asked keys.
  EXPECT_EQ(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, other, true, false, false); }), -1);
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingWifiCount()); }), 0);
  // The one request is from the time when both switches allowed it.
  EXPECT_EQ(server.requests().size(), 1u);
}

// The two daemon ports run their routines at once: whichever setting is
// stored last is also the one the service keeps.
TEST_F(GXNetworkLocationProviderTest, PrivateModeSetOnBothPortsAtOnceEndsAsStored) {
  start("");
  // The private-mode routine is called as an entitled client would call it, so the entitlement is
  // granted first.
  grant({{"com.zarvo.Geofixer.PrivateMode", true}});
  GXPortTestCaller caller;
  ASSERT_TRUE(caller.ok());
  auto set = [&](bool mode) {
    // Request and reply are 36 bytes each and the mode is the byte at offset 32. The routine
    // returns 0 on success.
    std::vector<uint8_t> request(36, 0), reply(36, 0);
    request[32] = mode ? 1 : 0;
    return _GXDaemonSetPrivateMode(caller.call(request, reply));
  };
  // The order of the two calls is left to the scheduler, so a mismatch may need many rounds before
  // it shows.
  for (int round = 0; round < 2000; ++round) {
    std::atomic<int> ready{0};
    auto racer = [&](bool mode) {
      ++ready;
      // Both threads spin until the other has arrived, so the two calls start as close together as
      // possible. Without this the first thread would often be done before the second had started.
      while (ready.load() < 2) {
      }
      EXPECT_EQ(set(mode), 0);
    };
    std::thread on(racer, true), off(racer, false);
    on.join();
    off.join();
    bool stored = false;
    // Either setting may win. What must hold is that the value in the cache and the value in the
    // service come from the same call, so the test compares the two and expects neither in
    // particular.
    ASSERT_TRUE(GXDaemonCache::instance()->get("PrivateMode", stored, -1));
    ASSERT_EQ(inService([](NLP* p) { return p->isPrivateMode(); }), stored) << "round " << round;
  }
  // The cache outlives the test: later ones start out of private mode.
  EXPECT_EQ(set(false), 0);
}

// Only the area has a known position here, so the search for a cell inside it has to fall back to
// the area.
TEST_F(GXNetworkLocationProviderTest, BestMatchWidensToTheArea) {
  start("");
  // A CI of -1 leaves the cell open, so the key stands for the whole area 310/26/7.
  GXTelephonyService_Type::Cell area{310, 26, 7, -1, -1, -1, -1, -1};
  GXTypeLocation seen;
  seen.coordinate = {37.3, -122.0};
  seen.horizontalAccuracy = 50;
  seen.timestamp = plat::Clock::referenceNow();
  ASSERT_TRUE(inService([&](NLP* p) { return p->setLocation_GSM(area, seen); }));
  // Same area, but with a cell number and channel fields, none of which is in the cache. The
  // search has to let go of them before the key above fits.
  const GXTelephonyService_Type::Cell cell{310, 26, 7, 4242, 10, 20, -1, -1};
  GXTypeLocation found;
  const auto level = inService([&](NLP* p) {
    return p->getBestMatchLocation(GXCell(cell, GXTelephonyService_Type::kRatUMTS), found);
  });
  EXPECT_EQ(level, NLP::kBestMatchArea);
  EXPECT_NEAR(found.coordinate.latitude, 37.3, 1e-9);
  // The accuracy handed back is 5005 m although the stored one is 50 m: a position for the area
  // says much less about one cell in it.
  EXPECT_EQ(found.horizontalAccuracy, 5005);
  // The area key is now pending, not the cell.
  EXPECT_EQ(inService([](NLP* p) { return static_cast<int>(p->pendingCellCount()); }), 1);
  EXPECT_EQ(inService([&](NLP* p) {
              return p->getBestMatchLocation(GXCell(GXTelephonyService_Type::Cell{}, 8), found);
            }),
            NLP::kBestMatchNone);
}

// Path of the cache database with complete protection. The persistence type is the only thing that
// varies, and it selects between the ordinary cache and the lock cache.
std::string cacheFile(GXSqliteDatabase::PersistenceType persistence) {
  GXSqliteDatabase::SqliteProperties properties;
  properties.protectionType = GXSqliteDatabase::kProtectionComplete;
  properties.persistenceType = persistence;
  return GXSqliteDatabase::getPathAndFilename(properties);
}

// The old Wi-Fi tables are dropped when data becomes available. A failed attempt is repeated, and
// a successful one is not.
TEST_F(GXNetworkLocationProviderTest, OldClassATablesAreDroppedOnceWhenDataBecomesAvailable) {
  start("");
  const std::string classA = cacheFile(GXSqliteDatabase::kPersistenceCache);
  const auto makeOldTables = [&] {
    // All three names begin with WifiLocation, so the LIKE pattern below counts 3 before the drop
    // and 0 after it.
    GXSqliteCli(classA, "CREATE TABLE WifiLocation(MAC INTEGER); CREATE TABLE WifiLocationBoxes(x); "
                        "CREATE TABLE WifiLocationCounts(x);");
  };
  const auto oldTables = [&] {
    return GXSqliteCli(classA, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'WifiLocation%'");
  };
  // A class A file that cannot be opened: the drop fails and is tried again
  // at the next report of available data.
  std::filesystem::remove(classA);
  // A directory at the database's path makes SQLite fail to open it, and the entry inside keeps a
  // plain remove from clearing it out of the way.
  std::filesystem::create_directories(classA + "/in-the-way");
  NLP::doSync([](NLP* p) { p->handleDataProtectionStatusChanged(1, GXTypeLocation()); });
  EXPECT_TRUE(std::filesystem::is_directory(classA + "/in-the-way"));
  // With the obstacle gone the next report of available data can succeed, which it could not if
  // the failed attempt had been noted as done.
  std::filesystem::remove_all(classA);
  makeOldTables();
  NLP::doSync([](NLP* p) { p->handleDataProtectionStatusChanged(0, GXTypeLocation()); });
  EXPECT_EQ(oldTables(), "3\n");  // still locked: nothing migrates
  NLP::doSync([](NLP* p) { p->handleDataProtectionStatusChanged(1, GXTypeLocation()); });
  EXPECT_EQ(oldTables(), "0\n");
  makeOldTables();
  NLP::doSync([](NLP* p) { p->handleDataProtectionStatusChanged(1, GXTypeLocation()); });
  EXPECT_EQ(oldTables(), "3\n");  // done once per process
}

TEST_F(GXNetworkLocationProviderTest, LockedCacheCopyBoundingBoxesAndForwardedSearches) {
  QLSTestServer server;
  auto truth = world(server, 3);
  start(server.url());
  const int32_t tag =
      inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macsOf(truth), true, false, false); });
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));

  GXTypeLocation here;
  // Takes the true position of the first access point as the centre; with the 1 m accuracy set
  // below, the area to copy holds that access point alone.
  truth->entry("aps")->elements()[0]->entry("lat")->numberAs(here.coordinate.latitude);
  truth->entry("aps")->elements()[0]->entry("lon")->numberAs(here.coordinate.longitude);
  here.horizontalAccuracy = 1;
  const std::string lockCache = cacheFile(GXSqliteDatabase::kPersistenceLockCache);
  // While locked the copy only logs; once available it fills the lock cache.
  NLP::doSync([&](NLP* p) {
    p->handleDataProtectionStatusChanged(0, here);
    p->copyLocationToLockedCache(here);
  });
  // The file itself is absent, so the locked copy did not even create an empty database.
  EXPECT_FALSE(std::filesystem::exists(lockCache));
  NLP::doSync([&](NLP* p) {
    p->handleDataProtectionStatusChanged(1, here);
    p->copyLocationToLockedCache(here);
  });
  EXPECT_EQ(GXSqliteCli(lockCache, "SELECT COUNT(*) FROM WifiLocation"), "1\n");  // the one within 1 m
  // The cell caches reset; the Wi-Fi table keeps no boxes on a machine
  // without a Wi-Fi platform, and that failure is the answer.
  EXPECT_FALSE(inService([](NLP* p) { return p->resetBoundingBoxes(); }));

  // A located CDMA answer is kept under its key, channel fields cleared, so
  // the PN offset search of the server cache finds it under -1 only.
  GXTelephonyService_Type::CdmaCell cdma;
  // Built with a PN offset of 112, which the search below must not find, because the answer is
  // stored with that field cleared.
  cdma.MCC = 310, cdma.SID = 4, cdma.NID = 5, cdma.BSID = 6, cdma.PNOFFSET = 112;
  GXTypeLocation tower = here;
  tower.horizontalAccuracy = 900;
  tower.timestamp = plat::Clock::referenceNow();
  NLP::CdmaCellLocationSet found, none;
  NLP::doSync([&](NLP* p) {
    p->onLocationRequesterCdmaCellLocation(cdma, tower, 0, 1);
    p->getCellsForPNOffset(here.coordinate.latitude, here.coordinate.longitude, 1000, -1, found);
    p->getCellsForPNOffset(here.coordinate.latitude, here.coordinate.longitude, 1000, 112, none);
  });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().first.BSID, 6);
  EXPECT_TRUE(none.empty());
  // The map starts with an entry in it, so an empty map afterwards shows that the search replaces
  // its output and does not just add to it.
  std::map<GXCell, GXTypeLocation> lacs{{GXCell(), here}};
  NLP::doSync([&](NLP* p) { p->getNearbyLacs(here, 1000, lacs); });
  EXPECT_TRUE(lacs.empty());
}

// What a failed query and its requery leave in the power-event log, and the
// structured record of the call.
TEST_F(GXNetworkLocationProviderTest, PowerEventsAndQueryRecords) {
  plat::ManualClock clock;
  // The order matters: switch the events on, let the logger take up the setting, then empty the
  // record, so that the list read below starts with this test's events.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", true));
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  QLSTestServer server;
  server.setScript(R"(["reset"])");
  start(server.url(), /*exponential=*/false);
  const std::string logPath = root_.root() + "/query.log";
  // The log is pointed at a file of this test's own, at a level that includes the structured
  // records. Earlier settings are dropped first.
  GXLog::instance()->resetForTesting();
  auto logSettings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
  logSettings->defaults().set("LogFileLevel", kGXLogStatus);
  logSettings->defaults().set("LogFile", logPath);
  GXLog::instance()->setSettings(logSettings);
  const std::vector<std::string> macs = {"02:00:00:00:00:0d"};
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 1; }));
  clock.advance(10.5);
  ASSERT_TRUE(eventually([&] { return count(Type::kNotificationQueryResponseRetry) == 2; }));
  // The file is read next, so lines still held in memory have to be written out first.
  GXLog::instance()->flush();
  std::ifstream logFile(logPath);
  const std::string text((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  // Takes the log off the file under root_, which goes away with the fixture.
  GXLog::instance()->resetForTesting();
  EXPECT_NE(text.find(R"("_msg":"Unified query","gsmCellCount":0,"scdmaCellCount":0,"cdmaCellCount":0,)"
                      R"("macAddresses":["02:00:00:00:00:0d"])"),
            std::string::npos);
  EXPECT_NE(text.find(R"("_msg":"Adding mac address to queue to query QLS.","mac":"02:00:00:00:00:0d")"),
            std::string::npos);

  std::vector<std::string> names;
  const plat::ValueRef* firstQuery = nullptr;
  // Held in a local because firstQuery points into one of its payloads; the list has to live as
  // long as that pointer is used.
  const auto events = plat::powerlog::registeredEvents();
  for (const auto& e : events) {
    ASSERT_EQ(e.name, "geofixd");
    for (const char* key : {"queryLoc", "queryFailed", "requeryLocations"}) {
      if (e.payload->entry(key)) names.push_back(key);
    }
    if (!firstQuery && e.payload->entry("queryLoc")) firstQuery = &e.payload;
  }
  // One fixed 10 s retry gives two rounds: the caller's query and its failure, then the requery,
  // which logs itself before the query it sends, and the second failure.
  EXPECT_EQ(names, (std::vector<std::string>{"queryLoc", "queryFailed", "requeryLocations", "queryLoc",
                                             "queryFailed"}));
  ASSERT_NE(firstQuery, nullptr);
  int32_t value = -1;
  ASSERT_TRUE((*firstQuery)->entry("tag")->numberAs(value));
  EXPECT_EQ(value, tag);
  ASSERT_TRUE((*firstQuery)->entry("p4")->numberAs(value));
  EXPECT_EQ(value, 1);
}

TEST_F(GXNetworkLocationProviderTest, DebugReadBackFindsWhatWasStored) {
  QLSTestServer server;
  auto truth = world(server, 3);
  // Switched on before the service starts, so each answer of the query below is stored with the
  // debug read-back on.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("NetworkVodeduzuZebugSQLQueries", true));
  start(server.url());
  const int32_t tag =
      inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macsOf(truth), true, false, false); });
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  // What was read back agreed with what was stored, so no mismatch is noted yet.
  EXPECT_FALSE(inService([](NLP* p) { return p->verifyMismatch(); }));

  GXTypeLocation a;
  a.coordinate = {1, 2};
  a.horizontalAccuracy = 30;
  a.timestamp = 100;
  GXTypeLocation unknown;  // accuracy -1: nothing to compare
  GXTypeLocation moved = a;
  moved.coordinate.latitude = 1.5;
  EXPECT_TRUE(inService([&](NLP* p) { return p->_debug_verifyLocations(a, unknown); }));
  EXPECT_TRUE(inService([&](NLP* p) { return p->_debug_verifyLocations(a, a); }));
  // Half a degree of latitude apart: the comparison fails and also sets the mismatch flag, which
  // the next check reads.
  EXPECT_FALSE(inService([&](NLP* p) { return p->_debug_verifyLocations(a, moved); }));
  // The end of the next series dumps the in-memory database and clears it.
  EXPECT_TRUE(inService([](NLP* p) { return p->verifyMismatch(); }));
  EXPECT_FALSE(inService([](NLP* p) {
    p->onLocationRequesterWifiLocationSeries(true, 0, 1);
    p->onLocationRequesterWifiLocationSeries(false, 0, 1);
    return p->verifyMismatch();
  }));
}

// A peer that never answers: the request gives up after its time-out on the
// service's clock and the failure is retried.
void expectTimeOut(const std::function<size_t()>& retries, plat::ManualClock& clock, double timeout) {
  // For a time-out of 16 s the clock stops at 15.5 s, where nothing may have happened, and then at
  // 16.5 s, where the request must have given up. That pins the time-out to within half a second.
  clock.advance(timeout - 0.5);
  // An empty task through the silo: work queued there before it has run by the time this returns,
  // so a request that gave up early would be counted in the next line.
  NLP::doSync([](NLP*) {});
  EXPECT_EQ(retries(), 0u) << "gave up before " << timeout << " s";
  clock.advance(1);
  EXPECT_TRUE(eventually([&] { return retries() == 1; })) << "still waiting after " << timeout << " s";
}

// The longer of the two waits is for a narrow link; this one, 16 s, is for a broad link.
TEST_F(GXNetworkLocationProviderTest, ABroadLinkWaitsSixteenSeconds) {
  plat::ManualClock clock;
  QLSTestServer server;
  server.setScript(R"(["hang"])");
  start(server.url(), /*exponential=*/false);
  const std::vector<std::string> macs = {"02:00:00:00:00:0e"};
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  // The clock may move only once the request is under way, since time that passes earlier would
  // not count toward its time-out.
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  expectTimeOut([&] { return count(Type::kNotificationQueryResponseRetry); }, clock, 16);
}

// Every stored cell answer writes its "LOCATION" line, located or not; each
// lookup writes its debug lines when asked to; the query line also goes to
// the system log.
TEST_F(GXNetworkLocationProviderTest, CellAnswersOfEveryTechnologyWriteTheirLines) {
  QLSTestServer server;
  // Keys are MCC-MNC-LAC-CI for "gsm" and "scdma", MCC-MNC-TAC-CI for "lte" and MCC-SID-NID-BSID
  // for "cdma".
  server.setData(R"({"gsm": {"310-26-7-100": {"lat": 37.5, "lon": -122.25, "acc": 500}},
                     "scdma": {"460-0-5-77": {"lat": 39.5, "lon": 116.25, "acc": 700}},
                     "lte": {"262-1-4-99": {"lat": 48.5, "lon": 11.25, "acc": 300}},
                     "cdma": {"310-4100-1-10000": {"lat": 40.5, "lon": -74.25, "acc": 900}}})");
  // Needed for the "getLocation, cell" lines expected further down.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("NetworkVodeduzuZebugSQLQueries", true));
  start(server.url());
  plat::syslog::SyslogCapture systemLog;
  using Tel = GXTelephonyService_Type::Cell;
  // Each technology asks for two cells, one the server knows and one it does not, so both forms of
  // the line appear: "Pos,1" with a place, and "Pos,0" with zeros and an accuracy of -1.
  const std::vector<Tel> gsm = {{310, 26, 7, 100, -1, -1, -1, -1}, {310, 26, 7, 101, -1, -1, -1, -1}};
  std::vector<GXTelephonyService_Type::ScdmaCell> scdma(2);
  static_cast<Tel&>(scdma[0]) = {460, 0, 5, 77, -1, -1, -1, -1};
  static_cast<Tel&>(scdma[1]) = {460, 0, 5, 78, -1, -1, -1, -1};
  std::vector<GXTelephonyService_Type::CdmaCell> cdma(2);
  for (int i = 0; i < 2; ++i) {
    // The query takes the country from derivedMcc; MCC itself is left at its default, and the
    // answer's line still names 310.
    cdma[i].derivedMcc = {310};
    cdma[i].SID = 4100;
    cdma[i].NID = 1;
    cdma[i].BSID = 10000 + i;
  }
  std::vector<GXTelephonyService_Type::LteCell> lte(2);
  for (int i = 0; i < 2; ++i) {
    lte[i].MCC = 262;
    lte[i].MNC = 1;
    lte[i].TAC = 4;
    // Counts down: CI 99, which the server knows and logs as 0x63, then 98, which it does not,
    // logged as 0x62.
    lte[i].CI = 99 - i;
  }
  GXLogCapture log;
  const int32_t tag = inService([&](NLP* p) { return p->queryLocations(gsm, scdma, cdma, lte, {}, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  GXTypeLocation found;
  // A lookup after the answers, because the debug lines with the table names come from lookups.
  EXPECT_TRUE(inService([&](NLP* p) { return p->getLocation_GSM(gsm[0], found); }));
  const std::string text = log.text();
  systemLog.stop();
  // A located cell's line is checked in two pieces, around the value after "Count". Numbers are
  // padded to three characters, so an MNC of 26 reads 026 and an unset one, -1, reads -01.
  for (const char* line : {
           "Type,Network-Cell,Pos,1,+37.5000000000,-122.2500000000,Accuracy,500.000,MCC,310,MNC,026,LAC,0x7,CI,0x64,"
           "Confidence,70,Count,",
           ",lock,-1,table,CellLocation,db,PersistentDb",
           "Type,Network-Cell,Pos,0,+0.0000000000,+0.0000000000,Accuracy,-1.000,MCC,310,MNC,026,LAC,0x7,CI,0x65,\n",
           "Type,Network-Cell,Pos,1,+39.5000000000,+116.2500000000,Accuracy,700.000,MCC,460,MNC,000,LAC,0x5,CI,0x4d,"
           "Confidence,70,Count,",
           ",lock,-1,table,ScdmaCellLocation,db,PersistentDb",
           "Type,Network-Cell,Pos,0,+0.0000000000,+0.0000000000,Accuracy,-1.000,MCC,460,MNC,000,LAC,0x5,CI,0x4e,\n",
           "Type,Network-Cell,Pos,1,+40.5000000000,-74.2500000000,Accuracy,900.000,MCC,310,MNC,-01,SID,4100,NID,001,"
           "BSID,10000,Confidence,70,Count,",
           ",lock,-1,table,CdmaCellLocation,db,PersistentDb",
           "Type,Network-Cell,Pos,0,+0.0000000000,+0.0000000000,Accuracy,-1.000,MCC,310,MNC,-01,SID,4100,NID,001,"
           "BSID,10001\n",
           "Type,Network-Cell,Pos,1,+48.5000000000,+11.2500000000,Accuracy,300.000,MCC,262,MNC,001,TAC,0x4,CI,0x63,"
           "Confidence,70,Count,",
           ",lock,-1,table,LteCellLocation,db,PersistentDb",
           "Type,Network-Cell,Pos,0,+0.0000000000,+0.0000000000,Accuracy,-1.000,MCC,262,MNC,001,TAC,0x4,CI,0x62,\n",
           "getLocation, cell, ",
           ", db, PersistentDb, table, CellLocationLocal,localdb",
           ", db, PersistentDb, table, CellLocation,celldb",
           "CELL_LOC: start sequence, This, ",
           "NETWORK: pending, known, before, ",
           "NETWORK: pending, known, after, ",
           "NETWORK: pending, unknown, before, ",
           "NETWORK: pending, unknown, after, 0, cell, [ MCC=262 AND MNC=1 AND TAC=4 AND CI=98 ",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  bool noticed = false;
  for (const auto& [priority, message] : systemLog.lines())
    noticed = noticed || (priority == plat::syslog::kNotice && message == "NETWORK: query, cells, 2, 2, 2, 2, wifis, 0\n");
  EXPECT_TRUE(noticed);
}

// The whole line of the capture that holds `needle` (its level first), or "".
std::string lineWith(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  // npos means that the needle is on the first line, so the copy starts at 0; the +1 skips the
  // newline that rfind found.
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? end : end - begin);
}

// A query names what it sends per technology; a pending map above its
// bound (600 MACs, 300 cells of one technology) is dropped whole, each key
// on record; one at the bound stays.
TEST_F(GXNetworkLocationProviderTest, PendingMapsOverTheirBoundsAreDroppedWhole) {
  QLSTestServer server;
  // No request is answered, so every key stays pending and the sizes below depend on the bounds
  // alone.
  server.setScript(R"(["hang", "hang", "hang"])");
  start(server.url());
  const auto mac = [](int i) {
    char text[32];
    // Two hex digits per octet, so the text is the same as the form the log prints. 600 is 0x258
    // and gives "02:00:00:00:02:58".
    std::snprintf(text, sizeof text, "02:00:00:%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
    return std::string(text);
  };
  std::vector<std::string> macs;
  for (int i = 0; i < 600; ++i) macs.push_back(mac(i));
  GXLogCapture log;
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  // Exactly 600 is still within the bound.
  EXPECT_EQ(inService([](NLP* p) { return p->pendingWifiCount(); }), 600u);
  // The 600 are in the queue: only the new one is sent, and the map is over.
  macs.push_back(mac(600));
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  // 600 + 1 = 601 is over it, and the whole map is emptied, not just the newest or oldest key.
  EXPECT_EQ(inService([](NLP* p) { return p->pendingWifiCount(); }), 0u);

  std::vector<GXTelephonyService_Type::Cell> cells;
  // 301 cells, one above the bound for a single technology.
  for (int ci = 0; ci < 301; ++ci) cells.push_back({310, 26, 7, ci, -1, -1, -1, -1});
  GXTelephonyService_Type::LteCell lte;
  lte.MCC = 262;
  lte.MNC = 1;
  lte.TAC = 4;
  lte.CI = 99;
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations(cells, {}, {}, {lte}, {}, true, false, false); }), 0);
  // The bound is applied per technology: the GSM map was dropped and the LTE map, with its one
  // cell, was left alone.
  EXPECT_EQ(inService([](NLP* p) { return p->pendingCellCount(); }), 1u);  // the LTE cell
  const std::string text = log.text();
  for (const std::string& line : std::vector<std::string>{
           "CELL_LOC: query gsm cells, 0\n", "CELL_LOC: query scdma cells, 0\n", "CELL_LOC: query cdma cells, 0\n",
           "CELL_LOC: query lte cells, 0\n", "CELL_LOC: query wifi cells, 600\n", "CELL_LOC: query wifi cells, 1\n",
           "CELL_LOC: query gsm cells, 301\n", "CELL_LOC: query lte cells, 1\n", "601 pending wifis, clearing\n",
           "pending " + mac(0) + " from ", "pending " + mac(600) + " from ", "CELL_LOC: 301 pending gsm cells, clearing\n",
           "CELL_LOC: pending gsm cell, " + cells[300].toString() + ", from, "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// A located access point's record carries every field of its answer, the
// altitude twice (after the vertical accuracy and after the channel).
TEST_F(GXNetworkLocationProviderTest, ALocatedAccessPointWritesItsWholeRecord) {
  QLSTestServer server;
  server.setData(R"({"aps": {"02:00:00:00:00:02": {"lat": 48.5, "lon": 2.25, "acc": 30, "alt": 35, "vacc": 4,
                                                   "channel": 6, "score": 40, "reach": 80, "infoMask": 3}}})");
  start(server.url());
  GXLogCapture log;
  const int32_t tag = inService(
      [&](NLP* p) { return p->queryLocations({}, {}, {}, {}, {"02:00:00:00:00:02"}, true, false, false); });
  ASSERT_GE(tag, 0);
  // The record is written as the answer is stored, ahead of Finished, so the captured log holds it
  // once Finished has arrived.
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  EXPECT_NE(log.text().find("Type,Network-WiFi,Pos,1,+48.5000000000,+2.2500000000,Accuracy,30.000,MAC,02:00:00:00:00:02,"
                            "Confidence,50,Altitude,35.00,VerticalAccuracy,4.00,Count,0,Score,40,Channel,6,"
                            "Altitude,35.00,reach,80,infoMask,3,lock,-1,isNearbyQuery,0\n"),
            std::string::npos);
}

// Lookups, best-match searches and local stores say what they did in each
// technology's own words, against server copies the loopback server gave.
TEST_F(GXNetworkLocationProviderTest, LookupsAndLocalStoresSpeakEachTechnologysLines) {
  QLSTestServer server;
  server.setData(R"({"gsm": {"310-26-7-100": {"lat": 37.5, "lon": -122.25, "acc": 500}},
                     "scdma": {"460-0-5-77": {"lat": 39.5, "lon": 116.25, "acc": 700}},
                     "lte": {"262-1-4-99": {"lat": 48.5, "lon": 11.25, "acc": 300}},
                     "cdma": {"310-4100-1-10000": {"lat": 40.5, "lon": -74.25, "acc": 900}}})");
  start(server.url());
  namespace Tel = GXTelephonyService_Type;
  const Tel::Cell gsm{310, 26, 7, 100, -1, -1, -1, -1};
  Tel::ScdmaCell scdma;
  static_cast<Tel::Cell&>(scdma) = {460, 0, 5, 77, -1, -1, -1, -1};
  Tel::CdmaCell cdma;
  // Both are set: the stores and lookups below go by MCC, while the query goes by derivedMcc.
  cdma.MCC = 310;
  cdma.derivedMcc = {310};
  cdma.SID = 4100;
  cdma.NID = 1;
  cdma.BSID = 10000;
  Tel::LteCell lte;
  lte.MCC = 262;
  lte.MNC = 1;
  lte.TAC = 4;
  lte.CI = 99;
  const int32_t tag =
      inService([&](NLP* p) { return p->queryLocations({gsm}, {scdma}, {cdma}, {lte}, {}, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));

  // Local-only cells: one of each technology the server has not answered.
  const Tel::Cell gsmLocal{310, 26, 7, 200, -1, -1, -1, -1};
  Tel::LteCell lteLocal = lte;
  lteLocal.CI = 50;
  Tel::CdmaCell cdmaLocal = cdma;
  cdmaLocal.BSID = 20000;
  Tel::CdmaCell cdmaOnChannel = cdmaLocal;
  cdmaOnChannel.BSID = 20001;
  // With a band class and channel the cell becomes one the service does not ask the server about,
  // which the "not querying" line confirms. Its BSID differs from cdmaLocal's, so the two have
  // separate rows.
  cdmaOnChannel.BANDCLASS = 0;
  cdmaOnChannel.CHANNEL = 283;
  // Same accuracy and a current time for each, so the distance to the server's copy is what
  // decides how a store or lookup turns out.
  const auto at = [](double latitude, double longitude) {
    GXTypeLocation l;
    l.coordinate = {latitude, longitude};
    l.horizontalAccuracy = 50;
    l.timestamp = plat::Clock::referenceNow();
    return l;
  };

  GXLogCapture log;
  GXTypeLocation found;
  // All calls run as one silo task, so nothing else the service does can come between a store and
  // the lookup that follows it.
  inService([&](NLP* p) {
    p->setLocation_GSM(gsm, at(37.5001, -122.25));  // 11 m from the server's copy
    p->setLocation_GSM(gsm, at(37.6, -122.25));     // 11 km
    p->getLocation_GSM(gsm, found);
    p->setLocation_SCDMA(scdma, at(39.6, 116.25));
    p->getLocation_SCDMA(scdma, found);
    p->setLocation_CDMA(cdma, at(40.5001, -74.25));
    p->setLocation_CDMA(cdma, at(40.6, -74.25));
    p->getLocation_CDMA(cdma, found);
    // The same pair as for GSM: 0.0001 degree is about 11 m and the position is not stored, while
    // 0.1 degree is about 11 km and it overrides the server's copy.
    p->setLocation_LTE(lte, at(48.5001, 11.25));
    p->setLocation_LTE(lte, at(48.6, 11.25));
    p->getLocation_LTE(lte, found);
    // From here to the last store the cells have no server copy, so each lookup returns the local
    // position and reports whether the key is queued.
    p->setLocation_GSM(gsmLocal, at(37.5, -122.25));
    p->getLocation_GSM(gsmLocal, found);
    p->setLocation_LTE(lteLocal, at(48.5, 11.25));
    p->getLocation_LTE(lteLocal, found);
    p->setLocation_CDMA(cdmaLocal, at(40.5, -74.25));
    p->getLocation_CDMA(cdmaLocal, found);
    p->setLocation_CDMA(cdmaOnChannel, at(40.5, -74.25));
    p->getLocation_CDMA(cdmaOnChannel, found);
    p->getBestMatchLocation(GXCell(gsm, Tel::kRatUMTS), found);
    // The same cell with channel fields set. It is not found as it stands, so the log shows "match
    // 1" where the plain cell above shows "full match 0".
    p->getBestMatchLocation(GXCell(Tel::Cell{310, 26, 7, 100, 10, 20, -1, -1}, Tel::kRatUMTS), found);
    p->getBestMatchLocation(GXCell(cdma, Tel::kRatCDMA1x), found);
    Tel::CdmaCell nowhere = cdma;
    // No row has this SID, so each step of the CDMA search comes up empty; TAC 77 does the same
    // for LTE below.
    nowhere.SID = 9999;
    p->getBestMatchLocation(GXCell(nowhere, Tel::kRatCDMA1x), found);
    Tel::LteCell unknownLte = lte;
    unknownLte.TAC = 77;
    p->getBestMatchLocation(GXCell(unknownLte, Tel::kRatLTE), found);
    return 0;
  });
  const std::string text = log.text();
  for (const std::string& line : std::vector<std::string>{
           "cell 310 026 0x7 0x64 is local <+37.50010000,-122.25000000> remote <+37.50000000,-122.25000000> only ",
           "m apart - not storing locally\n",
           "cell 310 026 0x7 0x64 is local at <+37.60000000,-122.25000000>\n",
           "cell 310 026 0x7 0x64 is local <+37.60000000,-122.25000000> remote <+37.50000000,-122.25000000> ",
           "m apart - using local\n",
           // Locations are quoted in the one text form of the record.
           "CELL_LOC: found, 1, server, 0, cell, " + gsm.toString() + ", location, GXTypeLocation, , type, ",
           "scdma cell 460 000 0x5 0x4d is local at <+39.60000000,+116.25000000>\n",
           "cell 460 000 0x5 0x4d is local <+39.60000000,+116.25000000> remote <+39.50000000,+116.25000000> ",
           "CELL_LOC: scdma, found, 1, server, 0, cell, ",
           "CELL_LOC: cell (" + cdma.toString() + ") is local <+40.50010000,-74.25000000> remote "
           "<+40.50000000,-74.25000000> only ",
           "CELL_LOC: cell (" + cdma.toString() + ") is local at <+40.60000000,-74.25000000>\n",
           "CELL_LOC: found in DB (" + cdma.toString() + ") loc (40.600000 -74.250000) acc (5005.000000)\n",
           "CELL_LOC: cell 310 -01 04100 001 10000 is local <+40.60000000,-74.25000000> remote "
           "<+40.50000000,-74.25000000> ",
           "CELL_LOC: found, 1, server, 0, cell, " + cdma.toString() + ", location, ",
           ", not storing locally, " + lte.toString() + ", location, ",
           ", override local location, " + lte.toString() + ", location, ",
           "CELL_LOC: cell, [" + lte.toString() + "], is local <+48.60000000,+11.25000000> remote "
           "<+48.50000000,+11.25000000> ",
           "CELL_LOC: found, 1, server, 0, mac, " + lte.toString() + ", location, ",
           "CELL_LOC: distance, -1.0, override local location, " + lteLocal.toString() + ", location, ",
           "CELL_LOC: cell, " + gsmLocal.toString() + ", has local, but no remote - querying\n",
           "CELL_LOC: cell, " + lteLocal.toString() + ", has local, but no remote -  querying\n",
           "CELL_LOC: cell, " + cdmaLocal.toString() + ", has local, but no remote -  pending query\n",
           "CELL_LOC: cell, " + cdmaOnChannel.toString() +
               ", has local, but no remote - not querying, server doesn't server these\n",
           "CELL_LOC: GSM full match 0, " + gsm.toString() + ", GXTypeLocation, , type, ",
           "CELL_LOC: GSM match 1, ",
           "CELL_LOC: match 8 (" + cdma.toString() + ")\n",
           "CELL_LOC: NO MATCH (",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The CDMA search says just "NO MATCH (", without naming the technology.
  EXPECT_EQ(text.find("CDMA NO MATCH"), std::string::npos);
  // rfind with position 0 can match only at the start, so this checks that the line's level is
  // WARNING.
  EXPECT_EQ(lineWith(text, "CELL_LOC: LTE NO MATCH, ").rfind("WARNING,", 0), 0u) << text;
}

// The only route is a cellular link and telephony reports a 2G data
// indicator: the request waits 40 s.
TEST_F(GXNetworkLocationProviderTest, ANarrowLinkWaitsFortySeconds) {
  plat::testing::ScopedNetns netns("gxnarrow");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  // The link is named like a cellular interface, and it carries the only default route, so the
  // service sees a cellular connection.
  ASSERT_TRUE(netns.run("ip link add wwan0 type veth peer name wwan0p"));
  ASSERT_TRUE(netns.run("ip link set wwan0p up"));
  ASSERT_TRUE(netns.run("ip link set wwan0 up"));
  ASSERT_TRUE(netns.run("ip route add default dev wwan0"));
  setenv("PLATFORM_NETNS", netns.name().c_str(), 1);
  using V = plat::Value;
  // The recording is found by its file name: "narrow.plist" is what start("narrow") plays.
  ASSERT_TRUE(GXTestWritePlist(std::string(plat::telephony::kRecordingsDirectory) + "/narrow.plist",
                               V::dictionary({{"RegistrationStatus", V::string("RegisteredHome")},
                                              {"RadioTechnology", V::string("RatGSM")},
                                              {"DataIndicator", V::string("2G")}})));
  ASSERT_TRUE(plat::telephony::TelephonyServer::shared().start("narrow"));
  // The telephony service has to be running before the query, since the width of the link is
  // judged when the request goes out.
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXTelephonyService"));
  plat::ManualClock clock;
  QLSTestServer server;
  server.setScript(R"(["hang"])");
  start(server.url(), /*exponential=*/false);
  GXLogCapture log;
  const std::vector<std::string> macs = {"02:00:00:00:00:0f"};
  ASSERT_GE(inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, macs, true, false, false); }), 0);
  ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
  // Checked at 39.5 s and 40.5 s. Had the link been taken for a broad one, the request would have
  // given up at 16 s and failed the first check.
  expectTimeOut([&] { return count(Type::kNotificationQueryResponseRetry); }, clock, 40);
  EXPECT_NE(log.text().find("isBroadConnection, reachability, 1, 2, dataAccessTech, 0, 2, isBroadConnection, 0"),
            std::string::npos);
  // The service, the playback and the variable all outlive a test, so each is undone for the tests
  // that follow.
  GXServiceVendor::retireServiceWithName("GXTelephonyService");
  plat::telephony::TelephonyServer::shared().stop();
  unsetenv("PLATFORM_NETNS");
}

// An answer clears the pending key of the cell it answers, whatever channel
// fields the cell was asked with; a place off the globe, or an empty location,
// is stored as unknown.
TEST_F(GXNetworkLocationProviderTest, AnswersClearTheirCellsAndPlacesOffTheGlobeAreUnknown) {
  QLSTestServer server;
  // BSID 10002 has a latitude far beyond 90 and 10004 has zeros for everything, including the
  // accuracy. The access point's longitude is just as far out of range.
  server.setData(R"({"gsm": {"310-26-7-100": {"lat": 37.5, "lon": -122.25, "acc": 500}},
                     "cdma": {"310-4100-1-10000": {"lat": 40.5, "lon": -74.25, "acc": 900},
                              "310-4100-1-10001": {"lat": 40.6, "lon": -74.25, "acc": 900},
                              "310-4100-1-10002": {"lat": 4000000.0, "lon": -74.25, "acc": 900},
                              "310-4100-1-10003": {"lat": 40.7, "lon": -74.25, "acc": 900},
                              "310-4100-1-10004": {"lat": 0, "lon": 0, "acc": 0}},
                     "aps": {"02:00:00:00:00:01": {"lat": 48.1, "lon": 2000000.0, "acc": 30}}})");
  start(server.url());
  GXTelephonyService_Type::Cell gsm{310, 26, 7, 100, 10700, 300, -1, -1};
  GXTelephonyService_Type::CdmaCell plain;
  plain.derivedMcc = {310};
  plain.SID = 4100;
  plain.NID = 1;
  plain.BSID = 10000;
  GXTelephonyService_Type::CdmaCell tuned = plain;
  tuned.BSID = 10001;
  // Channel fields that the server's answer does not repeat. The pending key has to be found
  // without them.
  tuned.BANDCLASS = 1;
  tuned.CHANNEL = 384;
  tuned.PNOFFSET = 120;
  GXTelephonyService_Type::CdmaCell offGlobe = plain;
  offGlobe.BSID = 10002;
  GXTelephonyService_Type::CdmaCell empty = plain;
  empty.BSID = 10004;
  // The telephony monitor's MNC and sector id: a server's CDMA tower has neither.
  GXTelephonyService_Type::CdmaCell withMnc = plain;
  withMnc.BSID = 10003;
  // A set MNC of 0 differs from the -1 of an unset one, so comparing whole cells would fail to
  // pair this one with its answer.
  withMnc.MNC = 0;
  withMnc.sectorId = "00000000000000000000000000000001";
  struct Case {
    const char* name;
    GXCell cell;
  } cases[] = {{"gsm with channel fields", GXCell(gsm, GXTelephonyService_Type::kRatUTRAN)},
               {"cdma", GXCell(plain, GXTelephonyService_Type::kRatCDMA1x)},
               {"cdma with channel fields", GXCell(tuned, GXTelephonyService_Type::kRatCDMA1x)},
               {"cdma off the globe", GXCell(offGlobe, GXTelephonyService_Type::kRatCDMA1x)},
               {"cdma with its mnc and sector", GXCell(withMnc, GXTelephonyService_Type::kRatCDMA1x)},
               {"cdma with an empty location", GXCell(empty, GXTelephonyService_Type::kRatCDMA1x)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cells are asked one at a time, so a key left behind is traced to its own case.
    const int32_t tag = inService([&](NLP* p) { return p->queryLocations({c.cell}, {}, true); });
    ASSERT_GE(tag, 0);
    ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
    // Asks with the cell exactly as the query had it, channel fields and all, which is how a
    // caller would ask.
    EXPECT_FALSE(inService([&](NLP* p) { return p->isQueryPending(c.cell); }));
  }
  // The map itself is checked as well, because isQueryPending also says no for a key that is left
  // in the map with no retry armed.
  EXPECT_EQ(inService([](NLP* p) { return p->pendingCellCount(); }), 0u);
  GXTypeLocation stored;
  GXTelephonyService_Type::CdmaCell offGlobeKey = offGlobe;
  // The query worked from derivedMcc, but the row is looked up by MCC.
  offGlobeKey.MCC = 310;
  // Two outcomes are accepted: no row is found, or one is found whose negative accuracy marks it
  // as unknown.
  EXPECT_FALSE(inService([&](NLP* p) { return p->getLocation_CDMA(offGlobeKey, stored); }) &&
               stored.horizontalAccuracy >= 0);
  GXTelephonyService_Type::CdmaCell emptyKey = empty;
  emptyKey.MCC = 310;
  EXPECT_FALSE(inService([&](NLP* p) { return p->getLocation_CDMA(emptyKey, stored); }) &&
               stored.horizontalAccuracy >= 0);

  const int32_t tag =
      inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, {"02:00:00:00:00:01"}, true, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  auto entry = GXWifiAccessPointLocationRepository::instance().findByMacAddress(
      transit::GXMacAddress::fromColonSeparatedString("02:00:00:00:00:01"));
  ASSERT_TRUE(entry.has_value());
  // The row exists, so the access point counts as answered, but the out-of-range place was not
  // kept.
  EXPECT_LT(entry->getLocation().horizontalAccuracy, 0);
}

// An answer may name cells nobody asked for, but no more than a request could
// ask about: every one handed over costs the service's silo a write.
TEST_F(GXNetworkLocationProviderTest, AnAnswerHandsOverABoundedNumberOfCells) {
  std::string extra;
  // Builds 2500 JSON members, the first without a leading comma: "310-26-7-0", then "310-26-7-1"
  // and so on. The differing last number makes each a cell of its own.
  for (int ci = 0; ci < 2500; ++ci)
    extra += (extra.empty() ? "\"310-26-7-" : ", \"310-26-7-") + std::to_string(ci) +
             "\": {\"lat\": 37.5, \"lon\": -122.25, \"acc\": 500}";
  QLSTestServer server;
  server.setData("{\"extra_lte\": {" + extra + "}}");
  start(server.url());
  const int32_t tag =
      inService([&](NLP* p) { return p->queryLocations({}, {}, {}, {}, {"02:00:00:00:00:01"}, false, false, false); });
  ASSERT_GE(tag, 0);
  ASSERT_TRUE(eventually([&] { return sawTag(Type::kNotificationQueryResponseFinished, tag); }));
  // Each cell handed over publishes one notification, so 2000 of the 2500 came through and the
  // remaining 500 were cut off.
  EXPECT_EQ(count(Type::kNotificationQueryResponseCell), 2000u);
}

}  // namespace

// The metrics service over a real collector sink under the program's root:
// queries posted through the system-wide notification, the queried records'
// values, submissions from eight silos at once, the submission log line and
// the statistics notice.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXDaemonStats.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXDaemonStatsMetrics.pb.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/files/Files.h"
#include "platform/metrics/MetricsCollector.h"
#include "platform/notice/UserNotice.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

// Nothing reads this pointer; its initialiser matters, as it sets up the environment before the
// tests run. The Wi-Fi adapter is registered here because the Wi-Fi usage test reaches
// GXWifiService through doSync and expects a non-null service.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

namespace T = GXDaemonStats_Type;
using namespace std::chrono_literals;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Parses the whole sink anew on each call. A file that cannot be read counts as an empty log, so
// the helper also works before anything was submitted; only bytes that don't parse fail the test.
// The collector must exist, which the first test asserts.
gx::metrics::MetricLog readSink() {
  gx::metrics::MetricLog log;
  plat::StatusOr<std::vector<uint8_t>> bytes = plat::files::readAll(GXDaemonStats::instance()->collector()->sinkPath());
  if (bytes.ok()) {
    EXPECT_TRUE(log.ParseFromArray(bytes->data(), static_cast<int>(bytes->size())));
  }
  return log;
}

// Posts a query and waits for the record it adds.
gx::metrics::MetricRecord query(T::MetricId id) {
  // Taken before the post: if the answer were already included in this count, the wait below would
  // run into its timeout.
  const int before = readSink().records_size();
  auto& centre = plat::SystemNotificationCenter::shared();
  // post() carries only the notification's name, so the metric id travels as the notification's
  // state and has to be set first.
  EXPECT_TRUE(centre.setState(plat::MetricsCollector::kQueryNotification, id));
  EXPECT_TRUE(centre.post(plat::MetricsCollector::kQueryNotification));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return readSink().records_size() > before; }, 30s)) << std::hex << id;
  gx::metrics::MetricLog log = readSink();
  // With 5 records before and 6 now, this returns records(5). After a timeout it returns an empty
  // record, on which the callers' has_ checks fail. The last record is taken as the answer, so
  // nothing else may submit during a query.
  return log.records_size() > before ? log.records(log.records_size() - 1) : gx::metrics::MetricRecord();
}

// Returns void because ASSERT_TRUE needs that. A failure leaves only this helper, and the calling
// test goes on.
void setLocationServices(bool enabled) {
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0",
                                    plat::Value::boolean(enabled), "mobile"));
}

TEST(GXDaemonStats, LocationServicesQueryFollowsTheState) {
  ASSERT_NE(GXDaemonStats::instance()->collector(), nullptr);
  setLocationServices(true);
  gx::metrics::MetricRecord on = query(T::kLocationServicesState);
  EXPECT_EQ(on.identifier(), T::kLocationServicesState);
  ASSERT_TRUE(on.has_location_services_state());
  EXPECT_TRUE(on.location_services_state().enabled());
  EXPECT_EQ(on.location_services_state().event(), -1);
  EXPECT_EQ(on.location_services_state().bundle_id(), T::kQueriedBundleId);
  // The outer and inner times must match exactly, so both have to stem from one reading of the
  // clock.
  EXPECT_EQ(on.milliseconds(), on.location_services_state().timestamp());
  setLocationServices(false);
  gx::metrics::MetricRecord off = query(T::kLocationServicesState);
  ASSERT_TRUE(off.has_location_services_state());
  EXPECT_FALSE(off.location_services_state().enabled());
}

TEST(GXDaemonStats, NetworkQueriesReportSinceTheLastQuery) {
  // Neither the tile counters nor the network location provider are vended
  // here: each report covers nothing, and nothing is carried over.
  for (int i = 0; i < 2; ++i) {
    gx::metrics::MetricRecord r = query(T::kLocationNetworkQueries);
    ASSERT_TRUE(r.has_location_network_queries());
    // An unset field would read as 0 too; the presence check shows that the zero was really
    // written.
    EXPECT_TRUE(r.location_network_queries().has_cells_queried());
    EXPECT_EQ(r.location_network_queries().total_requests(), 0);
    EXPECT_EQ(r.location_network_queries().dem_tiles_downloaded(), 0);
  }
}

TEST(GXDaemonStats, WifiUsageCountsTriggeredScansWithoutCachedOnes) {
  // The block captures `type` and `times` by reference, which relies on doSync finishing it before
  // it returns.
  auto scan = [](GXWifiService_Type::ScanType type, int times) {
    GXWifiService::doSync([&](GXWifiService* wifi) {
      ASSERT_NE(wifi, nullptr);
      for (int i = 0; i < times; ++i) wifi->startScan(type, false, false);
    });
  };
  query(T::kLocationWifiUsage);  // starts from zero
  scan(GXWifiService_Type::kScanTypeCached, 7);
  gx::metrics::MetricRecord cachedOnly = query(T::kLocationWifiUsage);
  ASSERT_TRUE(cachedOnly.has_location_wifi_usage());
  EXPECT_EQ(cachedOnly.location_wifi_usage().triggered_scans(), 0);
  scan(GXWifiService_Type::kScanTypeCached, 7);
  scan(GXWifiService_Type::kScanTypeFast, 3);
  // Seven cached and three fast scans must give 3. A result of 10 would mean that cached scans are
  // counted.
  gx::metrics::MetricRecord mixed = query(T::kLocationWifiUsage);
  EXPECT_EQ(mixed.location_wifi_usage().triggered_scans(), 3);
  EXPECT_EQ(mixed.location_wifi_usage().total_scans_s2(), 0);
}

TEST(GXDaemonStats, MapMatchingQueryCarriesTheMatchersCounts) {
  // The source fills the record in place when a query comes in. It stays installed until replaced,
  // so passing nullptr further down both tests the idle case and detaches it from later tests. The
  // three counts differ so that swapped fields would show.
  GXDaemonStats::setMapMatchingSource([](T::LocationMapMatching& r) {
    r.attempts = 12;
    r.noMatch = 3;
    r.noData = 2;
  });
  gx::metrics::MetricRecord active = query(T::kLocationMapMatching);
  EXPECT_EQ(active.identifier(), T::kLocationMapMatching);
  ASSERT_TRUE(active.has_location_map_matching());
  const auto& m = active.location_map_matching();
  EXPECT_EQ(m.attempts(), 12);
  EXPECT_EQ(m.no_match(), 3);
  EXPECT_EQ(m.no_data(), 2);
  EXPECT_EQ(m.bundle_id(), T::kQueriedBundleId);
  EXPECT_EQ(active.milliseconds(), m.timestamp());
  // No active matcher: the record is still sent, with nothing counted.
  GXDaemonStats::setMapMatchingSource(nullptr);
  gx::metrics::MetricRecord idle = query(T::kLocationMapMatching);
  ASSERT_TRUE(idle.has_location_map_matching());
  EXPECT_EQ(idle.location_map_matching().attempts(), 0);
  EXPECT_EQ(idle.location_map_matching().no_match(), 0);
  EXPECT_EQ(idle.location_map_matching().no_data(), 0);
}

TEST(GXDaemonStats, UnknownAndUnregisteredMetricsSendNothing) {
  const int before = readSink().records_size();
  {
    GXLogCapture log;
    GXDaemonStats::submitMetric(T::kLocationServicesApproval, T::kQueriedBundleId);
    // The id is logged in hexadecimal without a prefix, so 0xA0002 appears as a0002.
    EXPECT_NE(log.text().find("unknown metric a0002 requested for com.zarvo.geofixd-queried\n"), std::string::npos);
  }
  EXPECT_EQ(readSink().records_size(), before);
  // No gyro calibration database and no coprocessor: 0xA000D and 0xA0010
  // are not registered, so their queries reach nothing; the next registered
  // query is the next record.
  auto& centre = plat::SystemNotificationCenter::shared();
  for (T::MetricId id : {T::kMotionGyroMiniCal, T::kMotionGyroBias, T::kLocationServicesApproval}) {
    ASSERT_TRUE(centre.setState(plat::MetricsCollector::kQueryNotification, id));
    ASSERT_TRUE(centre.post(plat::MetricsCollector::kQueryNotification));
    // The predicate never holds, so this always runs the full 100 ms. With no record expected
    // there is nothing to wait for, and the pause gives each query time to be handled before the
    // next setState replaces the id.
    plat::testing::runMainUntil([] { return false; }, 100ms);
  }
  gx::metrics::MetricRecord next = query(T::kMotionState);
  // query() takes its own count and would accept a stray record that came before its answer.
  // Comparing with the count from the start of the test shows that the three ids added nothing.
  EXPECT_EQ(readSink().records_size(), before + 1);
  ASSERT_TRUE(next.has_motion_state());
  EXPECT_EQ(next.motion_state().motion_type(), 0);
  EXPECT_TRUE(next.motion_state().enabled());
}

TEST(GXDaemonStats, EightSilosSubmitAtOnce) {
  const int before = readSink().records_size();
  // 8 silos times 40 submissions make 320 new records, the total checked below.
  constexpr int kSilos = 8, kEach = 40;
  std::vector<std::shared_ptr<GXSilo>> silos;
  for (int s = 0; s < kSilos; ++s) silos.push_back(GXDispatchSilo::create("GXDaemonStatsTest" + std::to_string(s)));
  for (int s = 0; s < kSilos; ++s) {
    silos[s]->async([s] {
      for (int i = 0; i < kEach; ++i) {
        T::LocationServicesApproval r = T::defaultRecord<T::LocationServicesApproval>();
        r.metric = {true, static_cast<double>(i), "silo" + std::to_string(s)};
        // 200 copies of one letter per silo, 'c' for silo 2, so that bytes mixed between two
        // concurrent writes would show up in the comparison below.
        r.bundleIdApproved = std::string(200, static_cast<char>('a' + s));
        r.authorization = i;
        GXDaemonStats::submitMetric(r);
      }
    });
  }
  // Each silo runs its blocks in order, so an empty sync returns only after that silo's 40
  // submissions. The sink is then read without running the main loop, so a record must be in the
  // file by the time submitMetric returns.
  for (auto& silo : silos) silo->sync([] {});
  gx::metrics::MetricLog log = readSink();
  ASSERT_EQ(log.records_size(), before + kSilos * kEach);
  std::vector<int> perSilo(kSilos);
  for (int i = before; i < log.records_size(); ++i) {
    const auto& approval = log.records(i).location_services_approval();
    // Reads the digit after "silo", so "silo3" gives 3. This holds for single digits only: kSilos
    // must not exceed 10. The range checks come before the value is used as an index.
    const int s = approval.bundle_id()[4] - '0';
    ASSERT_GE(s, 0);
    ASSERT_LT(s, kSilos);
    EXPECT_EQ(approval.bundle_id_approved(), std::string(200, static_cast<char>('a' + s)));
    ++perSilo[s];
  }
  for (int n : perSilo) EXPECT_EQ(n, kEach);
}

TEST(GXDaemonStats, SubmissionLogsTheRecordUnderItsOverload) {
  T::LocationServicesState r = T::defaultRecord<T::LocationServicesState>();
  r.metric = {true, 2.0, "com.zarvo.test"};
  r.enabled = true;
  r.event = 2;
  GXLogCapture log;
  GXDaemonStats::submitMetric(r);
  const std::string text = log.text();
  // Each compiler spells the overload's signature its own way.
  const size_t at = text.find("submitMetric(const ");
  ASSERT_NE(at, std::string::npos) << text;
  // The search stops at the closing parenthesis, so the type name must occur in the signature
  // itself and not somewhere later in the line.
  EXPECT_NE(text.substr(at, text.find(')', at) - at).find("LocationServicesState"), std::string::npos) << text;
  // Booleans print as 1 and doubles with three decimals. The newline at the end pins `event` as
  // the last field.
  EXPECT_NE(text.find("metric.valid,1,metric.timestamp,2.000,metric.bundleId,com.zarvo.test,enabled,1,event,2\n"),
            std::string::npos)
      << text;
}

TEST(GXDaemonStats, DisplayStatisticsShowsThePrintedStore) {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> notices;
  plat::notice::setObserverForTesting([&](int, std::string_view header, std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex);
    notices.emplace_back(std::string(header), std::string(message));
  });
  GXDaemonStats* stats = GXDaemonStats::instance();
  std::string printed;
  stats->print(printed);
  stats->displayStatistics();
  // Removed before the assertions: the observer refers to local variables, and a failing ASSERT_EQ
  // returns from the test at once.
  plat::notice::setObserverForTesting(nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "Location Stats");
  EXPECT_EQ(notices[0].second, printed);
  // In file order the silo test alone has already sent 320 records, yet this store is empty: what
  // print() shows is not the collector's sink.
  EXPECT_EQ(printed, "<empty>\n");
}

}  // namespace

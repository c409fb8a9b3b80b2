#include "geofixd/Shared/GXDaemonStats.h"

#include <atomic>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStatsMessages.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroCalibrationDatabase.h"
#include "platform/metrics/MetricsCollector.h"

namespace T = GXDaemonStats_Type;

namespace {

constexpr const char* kCategory = "Generic";
constexpr double kStatsStoreInterval = 600.0;
// The location harvester's vended name; its real-time sub-harvester answers
// 0xA0011 itself.
constexpr const char* kHarvesterService = "GXLocationHarvester";
std::once_flag gStatsOnce;
std::atomic<GXDaemonStats*> gStats{nullptr};

std::mutex gSourceMutex;
GXDaemonStats::MapMatchingSource& mapMatchingSource() {
  static GXDaemonStats::MapMatchingSource source;
  return source;
}

// Immortal: the collector's queue may still query at exit.
GXDaemonStats::TileStatsSource& tileStatsSource() {
  static GXDaemonStats::TileStatsSource& source = *new GXDaemonStats::TileStatsSource();
  return source;
}

// Immortal too, for the same reason.
GXDaemonStats::NetworkQueriesSource& networkQueriesSource() {
  static GXDaemonStats::NetworkQueriesSource& source = *new GXDaemonStats::NetworkQueriesSource();
  return source;
}

template <typename Record>
Record queried(const std::string& bundleId) {
  Record r = T::defaultRecord<Record>();
  r.metric.valid = true;
  r.metric.timestamp = GXCommonGetCurrentReferenceTime();
  r.metric.bundleId = bundleId;
  return r;
}

T::LocationWifiUsage wifiUsage(const std::string& bundleId) {
  GXWifiService_Type::ScanStats stats;
  GXWifiService::doSync([&](GXWifiService* wifi) {
    if (wifi != nullptr) wifi->getScanStats(stats, true);
  });
  GXLOG(kCategory, kGXLogStatus, "stats: %s\n", stats.toString().c_str());
  uint64_t sum = 0;
  for (int type = 0; type < GXWifiService_Type::kScanTypeCount; ++type) {
    GXLOG(kCategory, kGXLogStatus, "stats: type, %d, %s, count, %d\n", type, GXWifiService_Type::scanTypeToString(type),
          static_cast<int>(stats.numOfScan[type]));
    sum += stats.numOfScan[type];
  }
  const uint64_t cached = stats.numOfScan[GXWifiService_Type::kScanTypeCached];
  T::LocationWifiUsage r = queried<T::LocationWifiUsage>(bundleId);
  r.totalScans = static_cast<int32_t>(stats.numOfReceivedScans);
  r.triggeredScans = static_cast<int32_t>(sum >= cached ? sum - cached : sum);
  r.totalScansS2 = static_cast<int32_t>(stats.numOfScan[GXWifiService_Type::kScanTypeStage2]);
  r.scanFailures = static_cast<int32_t>(stats.numOfScanErrors);
  r.scanBusies = static_cast<int32_t>(stats.numOfScanBusies);
  return r;
}

}  // namespace

GXDaemonStats::GXDaemonStats() : GXPersistentStore(GXSilo::main(), "stats", kDomainCache, 0, 2) {
  auto collector = plat::MetricsCollector::open(T::kComponent, GXDaemonCache::getCacheDirectory());
  if (collector.ok()) {
    fCollector = std::move(collector).value();
    if (!fCollector->droppedFromSink().empty()) {
      GXLOG_ERROR("metrics sink %s was broken: %s\n", fCollector->sinkPath().c_str(),
                  fCollector->droppedFromSink().c_str());
    }
  } else {
    GXLOG_ERROR("could not open the metrics collector, %s\n", collector.status().toString().c_str());
  }
}

GXDaemonStats::~GXDaemonStats() = default;

GXDaemonStats* GXDaemonStats::instance() {
  std::call_once(gStatsOnce, [] {
    auto* stats = new GXDaemonStats;  // process-wide, never deleted
    {
      GXMutexGuard guard(stats->fMutex);
      stats->setStoreInterval(kStatsStoreInterval, &GXDaemonStats::timerFired, stats);
    }
    gStats = stats;
    // After publishing: a query may arrive at once and submits through instance().
    stats->registerQueries();
  });
  return gStats;
}

void GXDaemonStats::registerQueries() {
  if (!fCollector) return;
  auto query = [](uint32_t id) {
    if (id == T::kLocationRealTimeHarvest) {
      // The real-time sub-harvester fills and submits it; without a vended
      // harvester nothing is sent.
      if (!GXServiceVendor::isServiceEnabled(kHarvesterService)) {
        GXLOG(kCategory, kGXLogStatus, "no %s for metric %x\n", kHarvesterService, id);
      }
      return;
    }
    submitMetric(id, T::kQueriedBundleId);
  };
  for (T::MetricId id : {T::kLocationServicesState, T::kLocationNetworkQueries, T::kLocationWifiUsage,
                         T::kLocationMapMatching, T::kLocationRealTimeHarvest, T::kMotionState}) {
    if (plat::Status s = fCollector->registerQuery(id, query); !s.ok()) {
      GXLOG_ERROR("could not register metric %x, %s\n", id, s.toString().c_str());
    }
  }
  bool multiRun = false;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
    multiRun = db != nullptr && db->supportsMultiRunCalibration();
  });
  if (multiRun) fCollector->registerQuery(T::kMotionGyroMiniCal, query).ignoreError();
  if (GXMotionCoprocessorInterface::instance(0) != nullptr) {
    fCollector->registerQuery(T::kMotionGyroBias, query).ignoreError();
  }
}

void GXDaemonStats::shutdownInstance() {
  GXDaemonStats* stats = gStats;
  if (stats == nullptr) return;
  {
    GXMutexGuard guard(stats->fMutex);
    stats->setStoreInterval(0, nullptr, nullptr);
  }
  if (!stats->store()) GXLOG_ERROR("could not store stats data \n");
}

bool GXDaemonStats::refresh() {
  GXMutexGuard guard(fMutex);
  return GXPersistentStore::refresh();
}

bool GXDaemonStats::store() {
  GXMutexGuard guard(fMutex);
  return GXPersistentStore::store();
}

void GXDaemonStats::print(std::string& out) {
  GXMutexGuard guard(fMutex);
  printToString(out);
}

void GXDaemonStats::displayStatistics() {
  std::string text;
  print(text);
  GXDisplayUserNotice("Location Stats", text);
}

void GXDaemonStats::timerFired(plat::RunLoopTimer&, void* info) {
  auto* stats = static_cast<GXDaemonStats*>(info);
  stats->getSilo()->assertInside();
  GXMutexGuard guard(stats->fMutex);
  stats->storeAndRearm();
}

void GXDaemonStats::setTileStatsSource(TileStatsSource source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  tileStatsSource() = std::move(source);
}

void GXDaemonStats::setNetworkQueriesSource(NetworkQueriesSource source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  networkQueriesSource() = std::move(source);
}

void GXDaemonStats::setMapMatchingSource(MapMatchingSource source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  mapMatchingSource() = std::move(source);
}

// ---- submission ----

template <typename Message>
void GXDaemonStats::send(const Message& message) {
  plat::MetricsCollector* collector = instance()->fCollector.get();
  if (collector == nullptr) return;
  auto container = collector->newContainer(message.identifier);
  if (!container.ok()) {
    GXLOG(kCategory, kGXLogWarning, "could not create container\n");
    return;
  }
  // Every message carries its own timestamp.
  (*container)->store(message.bytes, message.milliseconds).ignoreError();
  if (plat::Status s = collector->submit(**container); !s.ok()) {
    GXLOG_ERROR("could not submit metric container\n");
  }
}

void GXDaemonStats::submitMetric(T::MetricId id, const std::string& bundleId) {
  GXLOG(kCategory, kGXLogStatus, "submitting metric %x for %s\n", id, bundleId.c_str());
  switch (id) {
    case T::kLocationServicesState: {
      auto r = queried<T::LocationServicesState>(bundleId);
      r.enabled = GXCommonGetLocationServicesState() == kGXLocationServicesEnabled;
      r.event = -1;
      submitMetric(r);
      return;
    }
    case T::kMotionState: {
      auto r = queried<T::MotionState>(bundleId);
      r.motionType = 0;
      bool enabled = true;
      GXDaemonSettings::instance()->get("GestureServiceEnabled", enabled, -1);
      r.enabled = enabled;
      submitMetric(r);
      return;
    }
    case T::kLocationNetworkQueries: {
      // Both sets of counters reset on read: each report covers the time
      // since the previous one.
      auto r = queried<T::LocationNetworkQueries>(bundleId);
      TileStatsSource tiles;
      NetworkQueriesSource network;
      {
        std::lock_guard<std::mutex> lock(gSourceMutex);
        tiles = tileStatsSource();
        network = networkQueriesSource();
      }
      if (tiles) tiles(r);
      if (network) network(r);
      submitMetric(r);
      return;
    }
    case T::kLocationWifiUsage:
      submitMetric(wifiUsage(bundleId));
      return;
    case T::kLocationMapMatching: {
      auto r = queried<T::LocationMapMatching>(bundleId);
      MapMatchingSource source;
      {
        std::lock_guard<std::mutex> lock(gSourceMutex);
        source = mapMatchingSource();
      }
      if (source) source(r);
      submitMetric(r);
      return;
    }
    case T::kMotionGyroMiniCal: {
      auto r = queried<T::MotionGyroMiniCal>(std::string());
      double last = 0;
      bool known = false;
      GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) {
        known = db != nullptr && db->getLastMultiRunCalibrationTime(last);
      });
      if (known) r.hoursElapsed = GXDaemonStatsMessages::toInt32((r.metric.timestamp - last) / 3600.0);
      submitMetric(r);
      return;
    }
    case T::kMotionGyroBias: {
      T::MotionGyroBias r = T::defaultRecord<T::MotionGyroBias>();
      GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
      if (coprocessor == nullptr || !coprocessor->fetchMetrics(r)) return;
      r.metric.valid = true;
      r.metric.timestamp = GXCommonGetCurrentReferenceTime();
      submitMetric(r);
      return;
    }
    default:
      GXLOG(kCategory, kGXLogWarning, "unknown metric %x requested for %s\n", id, bundleId.c_str());
      return;
  }
}

// Logs the record under the overload's own signature, then sends it.
#define GX_SUBMIT_RECORD(record)                                                                             \
  do {                                                                                                       \
    if (GXLogIsEnabled(kCategory, kGXLogStatus))                                                             \
      GXLogPrint(kCategory, false, kGXLogStatus, __PRETTY_FUNCTION__, "%s",                                  \
                 GXDaemonStatsMessages::describe(record).c_str());                                           \
    send(GXDaemonStatsMessages::build(record));                                                              \
  } while (0)

void GXDaemonStats::submitMetric(const T::LocationServicesState& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationServicesApproval& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationUpdateSession& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationMonitorSession& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::CompassSession& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationMonitorTrigger& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionState& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionTrigger& r) {
  const int limit = GXDaemonStatsMessages::maxPrototypes();
  if (GXLogIsEnabled(kCategory, kGXLogStatus)) {
    GXLogPrint(kCategory, false, kGXLogStatus, __PRETTY_FUNCTION__, "%s",
               GXDaemonStatsMessages::describe(r, limit).c_str());
  }
  send(GXDaemonStatsMessages::build(r, limit));
}
void GXDaemonStats::submitMetric(const T::LocationNetworkQueries& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationWifiUsage& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationEmergencySession& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationMapMatching& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionGyroMiniCal& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionDropDetection& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionPedometerCalibration& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::MotionGyroBias& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationRealTimeHarvest& r) { GX_SUBMIT_RECORD(r); }
void GXDaemonStats::submitMetric(const T::LocationNavigationSession& r) { GX_SUBMIT_RECORD(r); }

// GXDaemonStats: the daemon's metrics service, a process-wide object (not a
// vended service).
//
// - The persistent store "stats" in the daemon cache directory: instance()
//   makes it on the first call (once, also under concurrent first calls) and
//   arms its periodic store every 600 seconds on the daemon run loop;
//   shutdownInstance() turns the periodic store off and writes it once more.
//   Store operations hold the recursive mutex "GXDaemonStats".
// - The connection to the metrics collector for component 0x000A
//   (plat::MetricsCollector, its sink under the cache directory). The
//   submitMetric overloads convert a record (GXDaemonStatsMessages) and
//   submit it; they take no lock and may be called from any silo or thread
//   at once.
// - The queriable metrics: the collector's queries of 0xA0001, 0xA0009 (the
//   tile counters from the tiles manager while it is vended, and the network
//   location provider's while it runs),
//   0xA000A, 0xA000C, 0xA0011 and 0xA0007 (and 0xA000D with a multi-run gyro
//   calibration database, 0xA0010 with a motion coprocessor) arrive on the
//   collector's queue and gather their values synchronously from the
//   services that hold them. Services not running (the tiles manager, the
//   network location provider) or not vended on this system (the location
//   harvester) add nothing: their counters stay 0.
//
//   GXDaemonStats::instance();                       // at start-up
//   GXDaemonStats::submitMetric(record);             // any silo
//   GXDaemonStats::submitMetric(0xA0001, "com.zarvo.geofixd-queried");
//   GXDaemonStats::shutdownInstance();               // in the final save
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

namespace plat {
class MetricsCollector;
}

class GXDaemonStats : public GXPersistentStore {
 public:
  // Fills attempts, noMatch and noData of the active map matcher (the
  // location controller installs it; the record is left as it is without).
  using MapMatchingSource = std::function<void(GXDaemonStats_Type::LocationMapMatching&)>;
  // Fills the tile counters of the network-queries metric and starts them
  // again (the tiles manager's service installs it while it runs).
  using TileStatsSource = std::function<void(GXDaemonStats_Type::LocationNetworkQueries&)>;
  // Fills the server query counters of the same metric and starts them
  // again (the network location provider's service installs it while it runs).
  using NetworkQueriesSource = std::function<void(GXDaemonStats_Type::LocationNetworkQueries&)>;

  static GXDaemonStats* instance();
  // Stores a store that was made; logs "could not store stats data \n" at
  // "ERROR" when the write fails. Never makes one.
  static void shutdownInstance();

  // Builds and submits a metric the service gathers by itself; others log
  // "unknown metric %x requested for %s\n" and send nothing.
  static void submitMetric(GXDaemonStats_Type::MetricId id, const std::string& bundleId);
  static void submitMetric(const GXDaemonStats_Type::LocationServicesState& r);
  static void submitMetric(const GXDaemonStats_Type::LocationServicesApproval& r);
  static void submitMetric(const GXDaemonStats_Type::LocationUpdateSession& r);
  static void submitMetric(const GXDaemonStats_Type::LocationMonitorSession& r);
  static void submitMetric(const GXDaemonStats_Type::CompassSession& r);
  static void submitMetric(const GXDaemonStats_Type::LocationMonitorTrigger& r);
  static void submitMetric(const GXDaemonStats_Type::MotionState& r);
  static void submitMetric(const GXDaemonStats_Type::MotionTrigger& r);
  static void submitMetric(const GXDaemonStats_Type::LocationNetworkQueries& r);
  static void submitMetric(const GXDaemonStats_Type::LocationWifiUsage& r);
  static void submitMetric(const GXDaemonStats_Type::LocationEmergencySession& r);
  static void submitMetric(const GXDaemonStats_Type::LocationMapMatching& r);
  static void submitMetric(const GXDaemonStats_Type::MotionGyroMiniCal& r);
  static void submitMetric(const GXDaemonStats_Type::MotionDropDetection& r);
  static void submitMetric(const GXDaemonStats_Type::MotionPedometerCalibration& r);
  static void submitMetric(const GXDaemonStats_Type::MotionGyroBias& r);
  static void submitMetric(const GXDaemonStats_Type::LocationRealTimeHarvest& r);
  static void submitMetric(const GXDaemonStats_Type::LocationNavigationSession& r);

  // Any thread; replaces the source.
  static void setMapMatchingSource(MapMatchingSource source);
  static void setTileStatsSource(TileStatsSource source);
  static void setNetworkQueriesSource(NetworkQueriesSource source);

  // Prints the store and shows it as the notice "Location Stats".
  void displayStatistics();

  bool refresh() override;
  bool store() override;
  // Under the mutex: the store's printed form ("<empty>\n" when empty).
  using GXPersistentStore::print;
  virtual void print(std::string& out);

  // The collector connection (null when it could not be opened).
  plat::MetricsCollector* collector() const { return fCollector.get(); }

 private:
  GXDaemonStats();
  ~GXDaemonStats() override;
  static void timerFired(plat::RunLoopTimer& timer, void* info);
  void registerQueries();
  template <typename Message>
  static void send(const Message& message);

  mutable BasicMutex fMutex{"GXDaemonStats", true, true};
  std::unique_ptr<plat::MetricsCollector> fCollector;
};

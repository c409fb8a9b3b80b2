// The vended tiles manager in the process: it lends the metrics its tile
// counters (a query of the network-queries metric reports them, the next one
// only what came since), and it follows the location controller's fixes,
// which reach it as "LocationLeech".
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/clock/ManualClock.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXDaemonStatsMetrics.pb.h"
#include "platform/files/Files.h"
#include "platform/metrics/MetricsCollector.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  registerNetworkProviderServiceClasses();
  GXIntersiloServiceClass::registerClass<GXTilesManagerAdapter>("GXTilesManagerAdapter");
}));

namespace T = GXDaemonStats_Type;
using namespace GXTilesManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

gx::metrics::MetricLog readSink() {
  gx::metrics::MetricLog log;
  plat::StatusOr<std::vector<uint8_t>> bytes = plat::files::readAll(GXDaemonStats::instance()->collector()->sinkPath());
  if (bytes.ok()) log.ParseFromArray(bytes->data(), static_cast<int>(bytes->size()));
  return log;
}

gx::metrics::LocationNetworkQueries queryNetworkQueries() {
  const int before = readSink().records_size();
  GXDaemonStats::submitMetric(T::kLocationNetworkQueries, T::kQueriedBundleId);
  EXPECT_TRUE(plat::testing::eventually([&] { return readSink().records_size() > before; }));
  gx::metrics::MetricLog log = readSink();
  return log.records(log.records_size() - 1).location_network_queries();
}

TEST(GXTilesManagerAdapter, NetworkQueriesMetricReportsTheTileCounters) {
  const std::string root = GXTilesSet::defaultRootDirectory("adapter");
  ::mkdir(root.c_str(), 0700);
  auto settings = GXDaemonSettings::instance();
  settings->set("IsUseTileManager", true);
  settings->set("WifiTilesRootDirectory", root + "/tiles");
  settings->set("CellTilesRootDirectory", root + "/tiles_cell");
  ASSERT_NE(GXDaemonStats::instance()->collector(), nullptr);
  ASSERT_NE(GXTilesManagerAdapter::getSilo(), nullptr);  // links the service class in
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXTilesManagerAdapter::kServiceName));
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService(GXTilesManagerAdapter::kServiceName);
  ASSERT_NE(silo, nullptr);
  silo->sync([&] {
    GXTilesManagerService* manager = GXTilesManagerService::instanceForSilo(silo);
    manager->getTilesSet(kTileTypeWifi).numberOfDownloadedTile = 4;
    manager->getTilesSet(kTileTypeWifi).numberOfDownloadedTileOverCellular = 1;
    manager->getTilesSet(kTileTypeDem).numberOfDownloadedTile = 2;
    manager->getTilesSet(kTileTypeLte).numberOfDownloadedTile = 5;
  });
  const auto first = queryNetworkQueries();
  EXPECT_EQ(first.wifi_tiles_downloaded(), 4);
  EXPECT_EQ(first.wifi_tiles_downloaded_3g(), 1);
  EXPECT_EQ(first.dem_tiles_downloaded(), 2);
  EXPECT_EQ(first.cell_tiles_downloaded(), 5);
  const auto second = queryNetworkQueries();
  EXPECT_EQ(second.wifi_tiles_downloaded(), 0);
  EXPECT_EQ(second.cell_tiles_downloaded(), 0);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GXTilesManagerAdapter, ControllerFixesDriveTheDownloadChecks) {
  const std::string root = GXTilesSet::defaultRootDirectory("leech");
  ::mkdir(root.c_str(), 0700);
  auto settings = GXDaemonSettings::instance();
  settings->set("IsUseTileManager", true);
  settings->set("WifiTilesRootDirectory", root + "/tiles");
  settings->set("CellTilesRootDirectory", root + "/tiles_cell");
  GXLogFileCapture log(root + "/leech.log");
  plat::ManualClock clock;
  ASSERT_TRUE(GXLocationController::doSync([](GXLocationController* c) { c->setSimulationEnabled(true); }));
  ASSERT_NE(GXTilesManagerAdapter::getSilo(), nullptr);
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXTilesManagerAdapter::kServiceName));
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService(GXTilesManagerAdapter::kServiceName);
  GXTilesManagerService* manager = nullptr;
  silo->sync([&] { manager = GXTilesManagerService::instanceForSilo(silo); });
  auto lastCheck = [&] {
    double t = 0;
    silo->sync([&] { t = manager->relevancy().lastLocationCheckForDownloadTimestamp(); });
    return t;
  };
  ASSERT_TRUE(plat::testing::eventually([&] {
    bool indexed = false;
    silo->sync([&] { indexed = manager->indexedAvailableFiles(); });
    return indexed;
  }));

  const std::string heard = "TILE: onLocationNotification, fLastLocationCheckForDownloadTimestamp";
  auto publish = [&](size_t heardBefore) {
    GXLocationProvider_Type::NotificationData data;
    data.location.coordinate = {10.2, 20.3};
    data.location.horizontalAccuracy = 65;
    data.location.timestamp = GXCommonGetCurrentReferenceTime();
    data.location.type = 1;
    // The controller's own path for a fix it publishes (in simulation
    // mode, so no provider of this machine interferes).
    ASSERT_TRUE(GXLocationController::doSync([&](GXLocationController* c) {
      ASSERT_NE(c, nullptr);
      c->sendSimulatedLocation(data.location);
    }));
    ASSERT_TRUE(plat::testing::eventually([&] { return count(log.text(), heard) > heardBefore; }));
  };
  const double start = GXCommonGetCurrentReferenceTime();
  publish(0);
  EXPECT_DOUBLE_EQ(lastCheck(), start);
  clock.advance(300);
  publish(1);
  EXPECT_DOUBLE_EQ(lastCheck(), start);  // heard and remembered, nothing checked
  clock.advance(300);
  publish(2);
  EXPECT_DOUBLE_EQ(lastCheck(), start + 600);
}

}  // namespace

// Scan-result processing over the production services: the vended network
// location service against the loopback location server asks for the
// scan's access points, stores the answers in the location caches, and the
// next pass computes a position from them.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResultsExternal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/QLSTestServer.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResults.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"
#include "platform/json/Json.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/testing/ShellQuote.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using plat::testing::eventually;

TEST(ProcessWifiScanResultsExternalTest, QueryAnswerAndPositionThroughTheVendedServices) {
  plat::testing::ScopedPlatformRoot root;
  ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
  ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                    "mobile"));
  QLSTestServer server;
  const std::string data = server.path("world.json"), truthFile = server.path("truth.json");
  plat::testing::runOrThrow(
      plat::testing::python3() + " " +
      plat::testing::shellQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world/gx-radio-world") +
      " --seed 11 --aps 12 --towers 1 --server " + plat::testing::shellQuoted(data) + " --truth " +
      plat::testing::shellQuoted(truthFile));
  std::ifstream in(data);
  server.setData(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  std::ifstream t(truthFile);
  auto truth = plat::json::parse(std::string((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(truth.ok());
  ASSERT_TRUE(GXDaemonSettings::instance()->set("ZarvoLocationServer", server.url()));
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXNetworkLocationProvider::kServiceName));
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider*) {});
  GXClientManagerAdapter::getSilo()->sync([] {});

  const double now = gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count();
  std::vector<GXWifiAccessPoint> scan;
  for (const auto& ap : (*truth)->entry("aps")->elements()) {
    GXWifiAccessPoint a;
    a.mac = ap->entry("mac")->str();
    a.rssi = -65;
    double channel = -1;
    ap->entry("channel")->numberAs(channel);
    a.channel = static_cast<int32_t>(channel);
    a.timestamp = now;
    scan.push_back(a);
  }
  GXProcessWifiScanResultsExternal external;
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  GXProcessWifiScanResults processing(external, service);
  using time_point = GXProcessWifiScanResults::time_point;
  const time_point at{time_point::duration(now)};

  // Nothing is known: every scanned access point is asked about.
  auto [hasLocation, fix, count, state] = processing.processScanResults(
      scan, GXWifiLocationProvider_Type::WifiLocationState(now), at, true, false, false, 1, false, true, true, false,
      8, 50.0f);
  EXPECT_FALSE(hasLocation);
  ASSERT_GE(state.lastServerQueryTag, 0);
  EXPECT_EQ(state.lastServerQueryTimestamp, now);
  ASSERT_TRUE(eventually([&] { return service.findCachedLocationsOfAccessPoints(scan).size() == scan.size(); }));

  // The answers are in the caches: the next pass has its position.
  auto [again, second, located, next] =
      processing.processScanResults(scan, state, at, true, false, false, 1, false, false, true, false, 8, 50.0f);
  EXPECT_TRUE(again);
  EXPECT_EQ(located, static_cast<int32_t>(scan.size()));
  EXPECT_GE(second.confidence, 67);
  double lat = 0, lon = 0;
  (*truth)->entry("model")->entry("lat")->numberAs(lat);
  (*truth)->entry("model")->entry("lon")->numberAs(lon);
  EXPECT_LT(GXDistanceCalc::distanceBetween(second.coordinate.latitude, second.coordinate.longitude, lat, lon), 1000.0);
}

}  // namespace

// The Wi-Fi location provider through the vendor over a recorded radio and
// the loopback network location server, so that its server queries start and
// carry tags. A program of its own: the network location provider reads its
// server once, when the vendor makes it, and the neighbouring provider test
// runs without one.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/QLSTestServer.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerWifiProviderServiceClasses));

using plat::testing::eventually;
using Provider = GXWifiLocationProvider;
using R = GXWifiLocationUpdateRequest;
using V = plat::Value;
namespace LP = GXLocationProvider_Type;
namespace Net = GXNetworkLocationProvider_Type;
namespace Wifi = GXWifiService_Type;

constexpr const char* kRecording = "/var/mobile/Library/geofixd/wifi-server.plist";

// Two access points the server knows nothing of: every pass asks about them.
class ServerBox : public plat::testing::PlatformRootEnvironment {
 public:
  ServerBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    std::vector<plat::ValueRef> networks;
    for (const char* mac : {"00:1b:63:00:00:11", "00:1b:63:00:00:12"})
      networks.push_back(recordedNetwork(mac, 6, -60));
    writeOneScanRecording(kRecording, networks);
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    server_ = std::make_unique<QLSTestServer>();
    server_->setData("{}");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", server_->url());
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
  void TearDown() override {
    server_.reset();
    PlatformRootEnvironment::TearDown();
  }

 private:
  std::unique_ptr<QLSTestServer> server_;
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new ServerBox);

class GXWifiLocationProviderServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startWifiProvider());
    silo_->sync([&] {
      client_ = GXWifiLocationProvider_Type::Client::create(
          [](int32_t, const LP::Notification&, const LP::NotificationData&, void*) {}, nullptr, silo_);
      client_->registerForNotification(LP::kNotificationLocation);
    });
    // The registration's scan has been taken.
    ASSERT_TRUE(eventually([] {
      double taken = 0;
      Provider::doSync([&](Provider* p) { taken = p ? p->state().lastScanResultTimestamp : 0; });
      return taken > 0;
    }));
  }
  void TearDown() override {
    if (client_) silo_->sync([&] { client_.reset(); });
    Provider::doSync([](Provider*) {});
  }

  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("wifi server test client");
  std::unique_ptr<GXWifiLocationProvider_Type::Client> client_;
};

// The answer to an emergency request's query that comes after the request
// aged and the next emergency request was accepted (its scan not yet in)
// belongs to the earlier query: the new request stays at its first step, and
// its first query is still to go out forced and without the caches.
TEST_F(GXWifiLocationProviderServerTest, ALateEmergencyAnswerLeavesTheNextEmergencyRequestsFirstQuery) {
  clock_.advance(Provider::kAgedRequest + 1);
  // In one task of the provider, so that no scan result or answer of the
  // radio and the server comes in between.
  const auto seen = [&] {
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t> out;
    Provider::doSync([&](Provider* p) {
      ASSERT_NE(p, nullptr);
      p->handleEmergencyStateChange(1);
      Wifi::NotificationData scan;
      scan.scanType = Wifi::kScanTypeNormal;
      p->onWifiNotification(Wifi::kNotificationScan, scan);
      const int32_t tag = p->state().lastServerQueryTag;
      const int32_t processed = p->state().emergencyState;
      clock_.advance(Provider::kAgedRequest + 1);
      p->requestLocationUpdate(R(R::kTypeRegular, false, plat::Clock::referenceNow()));
      const int32_t typeAfter = p->state().currentRequest.getType();
      Net::NotificationData answer;
      answer.tag = tag;
      answer.wifiCount = 2;
      p->onNetworkLocationNotification(Net::kNotificationQueryResponseFinishedWifis, answer);
      out = {tag, processed, typeAfter, p->state().emergencyState, p->state().apQueryType};
      p->handleEmergencyStateChange(0);
    });
    return out;
  }();
  const auto [tag, processed, typeAfter, state, queryType] = seen;
  ASSERT_GE(tag, 0) << "the first emergency scan asked the server";
  EXPECT_EQ(processed, 3);
  EXPECT_EQ(typeAfter, R::kTypeEmergency);
  EXPECT_EQ(state, 1) << "the new request's scan is still to come";
  EXPECT_EQ(queryType, 1) << "its first query is still forced and without the caches";
}

}  // namespace

// The Wi-Fi location provider through the vendor over a recorded radio that
// is associated and answers every scan busy from its start, as while the link
// holds the radio: a Location client's scans are each followed by one channel
// scan, and a busy channel scan by none (ScanReady says when to go on).
// A program of its own: the Wi-Fi service reads its recording once, when the
// vendor makes it, and the neighbouring provider test's radio is never
// associated nor busy.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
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
using V = plat::Value;
namespace LP = GXLocationProvider_Type;
namespace Wifi = GXWifiService_Type;

constexpr const char* kRecording = "/var/mobile/Library/geofixd/wifi-busy.plist";
constexpr int32_t kBusy = 16;

class BusyRadioBox : public plat::testing::PlatformRootEnvironment {
 public:
  BusyRadioBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    const plat::ValueRef associated = recordedNetwork("00:1b:63:00:00:01", 6, -50);
    GXTestWritePlist(kRecording,
                     V::dictionary({{"Interface", V::string("en0")},
                                    {"Power", V::boolean(true)},
                                    {"Associated", associated},
                                    {"Scans", V::array({V::dictionary({{"Time", V::int32(0)},
                                                                       {"Error", V::int32(kBusy)}})})}}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", std::string());
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new BusyRadioBox);

Wifi::ScanStats scanStats() {
  Wifi::ScanStats stats;
  GXWifiService::doSync([&](GXWifiService* s) {
    if (s) s->getScanStats(stats, false);
  });
  return stats;
}

bool hasLocationClients() {
  bool has = false;
  Provider::doSync([&](Provider* p) { has = p && p->getCombinedDesiredAccuracy() > 0; });
  return has;
}

class GXWifiLocationProviderBusyRadioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startWifiProvider());
    bool associated = false;
    GXWifiService::doSync([&](GXWifiService* s) { associated = s && s->isAssociated(); });
    ASSERT_TRUE(associated);
  }
  void TearDown() override {
    if (!client_) return;
    silo_->sync([&] { client_.reset(); });
    // The next test's client is then the provider's only one.
    EXPECT_TRUE(eventually([] { return !hasLocationClients(); }));
  }

  // The client's registration reaches the provider, which asks its scans in
  // that same task.
  void subscribe() {
    silo_->sync([&] {
      client_ = GXWifiLocationProvider_Type::Client::create(
          [](int32_t, const LP::Notification&, const LP::NotificationData&, void*) {}, nullptr, silo_);
      client_->registerForNotification(LP::kNotificationLocation);
    });
    ASSERT_TRUE(eventually(hasLocationClients));
  }

  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("wifi busy radio test client");
  std::unique_ptr<GXWifiLocationProvider_Type::Client> client_;
};

// Only the provider asks this service for scans. Each of its scans answered
// busy is followed by one channel scan, and a channel scan answered busy by
// none: asked again at once, the radio would be asked without pause for as
// long as it stays busy.
TEST_F(GXWifiLocationProviderBusyRadioTest, ABusyChannelScanIsNotAskedAgain) {
  // The provider outlives a test under --gtest_repeat, and so does the
  // request of each run before, never answered. Each run starts far enough
  // past the last one's request for that to have aged (a new manual clock
  // starts from the kernel's), so this client's request scans again.
  static int runs = 0;
  clock_.advance((Provider::kAgedRequest + 1) * runs++);
  subscribe();
  struct Count {
    uint32_t asked = 0, channel = 0, busies = 0, results = 0;
  };
  auto count = [] {
    const Wifi::ScanStats stats = scanStats();
    Count c;
    for (uint32_t n : stats.numOfScan) c.asked += n;
    c.channel = stats.numOfScan[Wifi::kScanTypeChannel];
    c.busies = stats.numOfScanBusies;
    c.results = stats.numOfReceivedScans;
    return c;
  };
  // Every scan asked has been answered, and the channel scans have caught up
  // with the others.
  Count seen;
  ASSERT_TRUE(eventually([&] {
    seen = count();
    return seen.busies == seen.asked && seen.channel > 0 && 2 * seen.channel >= seen.asked;
  }));
  EXPECT_EQ(seen.results, 0u);
  EXPECT_EQ(2 * seen.channel, seen.asked);
  // The last busy answer was posted before `seen` was read, so the provider
  // has handled it once a task of its own has run after it.
  Provider::doSync([](Provider*) {});
  const Count after = count();
  EXPECT_EQ(after.asked, seen.asked);
  EXPECT_EQ(after.busies, seen.busies);
}

}  // namespace

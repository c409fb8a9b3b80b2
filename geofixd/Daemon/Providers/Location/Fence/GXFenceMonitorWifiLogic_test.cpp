// Access-point selection over the real Wi-Fi location cache: monitored
// fences in, the scanner's entry and exit networks, the continuous
// monitoring flag and download requests out.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXWifiFenceTestSupport.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace gx_wifi_fence_testing;
using GXFenceManager_Type::Fence;
using ::testing::HasSubstr;
using AP = GXWifiService_Type::AccessPoint;

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXDataProtectionManagerAdapter>("GXDataProtectionManagerAdapter");
}));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;

// Fences differ only in their offset north of the fixed point, so they share its longitude and the
// offsets alone decide how far apart they lie.
Fence fenceAt(const char* name, double north, double radius = 100) {
  double lat = 0, lon = 0;
  offsetBy(kLat, kLon, north, 0, lat, lon);
  return Fence("com.example.app", name, lat, lon, radius, 10);
}

AP seen(const std::string& mac, int32_t channel) {
  AP ap;
  ap.mac = mac;
  ap.channel = channel;
  return ap;
}

struct Outcome {
  std::vector<AP> entry, exit;
  bool continuous = false;
  std::vector<Fence> downloads;
};

// Runs one selection with a default location, so the expectations in these tests do not depend on
// a current fix.
Outcome select(const GXFenceMonitorWifiLogic::MonitoredFences& fences, const GXWifiService_Type::AssociationState& a,
               const std::vector<AP>& visible, double maximum = 180) {
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  Outcome o;
  GXTypeLocation nowhere;
  GXFenceMonitorWifiLogic::calculateAPsForFences(service, fences, a, nowhere, o.entry, o.exit, visible, maximum,
                                                 o.continuous, [&](const Fence& f) { o.downloads.push_back(f); });
  return o;
}

// An empty group counts as a successful group step, which is why no continuous monitoring is asked
// for. The visible access point alone adds nothing.
TEST(GXFenceMonitorWifiLogicTest, NoFencesGiveNothing) {
  const Outcome o = select({}, {}, {seen("0:1b:63:0:0:1", 6)});
  EXPECT_TRUE(o.entry.empty());
  EXPECT_TRUE(o.exit.empty());
  EXPECT_FALSE(o.continuous);
  EXPECT_TRUE(o.downloads.empty());
}

// The fences at 0 and 20 north become one combined fence whose centre is the mean of the two, at
// 10 north, with an effective distance of 100. Its calculation succeeds without access points, so
// it stays in the group and causes one request rather than two, while the group step fails and
// turns continuous monitoring on.
TEST(GXFenceMonitorWifiLogicTest, NearbyEntryFencesWithoutDataAskForOneDownload) {
  const Outcome o = select({{fenceAt("a", 0), true}, {fenceAt("b", 20), true}}, {}, {});
  EXPECT_TRUE(o.continuous);
  ASSERT_EQ(o.downloads.size(), 1u);
  const Fence& f = o.downloads[0];
  EXPECT_EQ(f.bundleId, "CombinedFence");
  EXPECT_NEAR(f.latitude, (fenceAt("a", 0).latitude + fenceAt("b", 20).latitude) / 2, 1e-9);
  EXPECT_NEAR(f.longitude, kLon, 1e-9);
  EXPECT_EQ(f.effectiveDistance, 100);
}

TEST(GXFenceMonitorWifiLogicTest, EntryNetworksAreTheFencesAccessPointsOnTwoPointFourGigahertz) {
  // Stores six access points on channel 6 by the fence, with MAC texts from 0:1b:63:0:0:1 to
  // 0:1b:63:0:0:6.
  for (uint64_t m = 1; m <= 6; ++m) ASSERT_TRUE(storeAp(kLat, kLon, {0x001b63000000 + m, 0, 5.0 * m, 6, 20, 90}));
  const Outcome o = select({{fenceAt("home", 0), true}}, {}, {seen("0:1b:63:0:0:1", 6)});
  // Stops the test on an empty list, for which the loop below would pass without checking
  // anything. The exact number is left open, since the selection may take only some of the six.
  ASSERT_FALSE(o.entry.empty());
  EXPECT_TRUE(o.exit.empty());
  for (size_t k = 0; k < o.entry.size(); ++k) {
    EXPECT_EQ(o.entry[k].channel, 6);
    EXPECT_EQ(o.entry[k].rssi, -100);  // only the MAC text and channel are filled
    if (k > 0) {
      EXPECT_LT(o.entry[k - 1].mac, o.entry[k].mac);  // ordered by MAC text
    }
  }
  EXPECT_TRUE(o.downloads.empty());
}

TEST(GXFenceMonitorWifiLogicTest, ExitNetworksTakeTheAssociatedAndSeenAccessPoints) {
  GXWifiService_Type::AssociationState joined;
  joined.associated = true;
  // Channel 149 lies outside 1 to 14, so finding it in the result shows that the entry filter is
  // not applied to exits.
  joined.accessPoint = seen("0:1b:63:0:0:95", 149);
  // The fence's access points put channel 6 into the channel filter. A
  // locally administered one (first octet 0x02) is among those seen.
  for (uint64_t m = 1; m <= 3; ++m) ASSERT_TRUE(storeAp(kLat, kLon, {0x001b65000000 + m, 0, 5.0 * m, 6, 20, 90}));
  // The capture has to exist before the selection runs, or its messages would be missed.
  GXLogCapture log;
  const Outcome o = select({{fenceAt("office", 0), false}}, joined, {seen("2:0:0:0:0:7", 6), seen("0:1b:63:0:0:8", 6)});
  const std::string text = log.text();
  std::vector<std::string> macs;
  for (const AP& ap : o.exit) macs.push_back(ap.mac);
  // The five come from three sources: :8 was seen by the scan, :95 is the associated access point,
  // and the three with 65 were stored near the fence. The seen 2:0:0:0:0:7 is missing because bit
  // 0x02 of its first octet is set.
  EXPECT_THAT(macs, ::testing::ElementsAre("0:1b:63:0:0:8", "0:1b:63:0:0:95", "0:1b:65:0:0:1", "0:1b:65:0:0:2",
                                           "0:1b:65:0:0:3"));
  ASSERT_EQ(o.exit.size(), 5u);
  EXPECT_EQ(o.exit[1].channel, 149);
  EXPECT_TRUE(o.entry.empty());
  EXPECT_THAT(text, HasSubstr("Fence: WifiFenceCalculator: ignoring locally administered AP, 2:0:0:0:0:7\n"));
  EXPECT_THAT(text, HasSubstr("Fence: Using associated AP 0:1b:63:0:0:95, channel 149 for exit\n"));

  // The left-out one still counts toward the maximum: with room for two
  // exit networks, nothing more is given.
  const Outcome two =
      select({{fenceAt("office", 0), false}}, joined, {seen("2:0:0:0:0:7", 6), seen("0:1b:63:0:0:8", 6)}, 2);
  // The two places go to :95 and 2:0:0:0:0:7. The second is visited and dropped, which leaves one
  // network, and neither :8 nor the stored access points move up into the free place.
  ASSERT_EQ(two.exit.size(), 1u);
  EXPECT_EQ(two.exit[0].mac, "0:1b:63:0:0:95");
}

TEST(GXFenceMonitorWifiLogicTest, AFullExitMapLeavesNoEntryNetworks) {
  // An entry fence with access points around it, and an exit fence far away
  // while 180 unknown access points are seen.
  for (uint64_t m = 1; m <= 6; ++m) ASSERT_TRUE(storeAp(kLat, kLon, {0x001b63000000 + m, 0, 5.0 * m, 6, 20, 90}));
  // Splitting k into hundreds and remainder keeps all 180 MAC texts different: 5 gives
  // 0:1b:64:0:0:5 and 105 gives 0:1b:64:0:1:5. The decimal digits also read as valid hexadecimal
  // octets.
  std::vector<AP> visible;
  for (int k = 0; k < 180; ++k) visible.push_back(seen("0:1b:64:0:" + std::to_string(k / 100) + ":" + std::to_string(k % 100), 6));
  // The default maximum of 180 equals the number of seen access points. Once the exit loop has
  // visited 180 records, the entry step is skipped, so the six stored around "home" do not appear.
  const Outcome o = select({{fenceAt("home", 0), true}, {fenceAt("away", 5000), false}}, {}, visible);
  EXPECT_EQ(o.exit.size(), 180u);
  EXPECT_TRUE(o.entry.empty());
}

}  // namespace

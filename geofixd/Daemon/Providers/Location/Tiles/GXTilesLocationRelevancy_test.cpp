#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesLocationRelevancy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace GXTilesManager_Type;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

class TilesLocationRelevancyTest : public GXTilesManagerFixture {
 protected:
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    useClosedServers();
    state->storefront = "143455-2,29";
    GXDaemonSettings::instance()->set("WifiTilesServerUrl", std::string("https://127.0.0.1:3"));
  }
  void makeWatched() {
    makeIndexed();
    silo->sync([&] {
      manager->relevancy().checkDownloadSchedule = [this](double) { ++schedules; };
      manager->relevancy().updateProtectionClass = [this](const char*, const GXClientLocation&, bool) {
        ++protections;
      };
    });
  }
  // A "LocationLeech" fix of `accuracy` metres, now.
  void leech(double accuracy, int32_t notification = GXLocationProvider_Type::kNotificationLocationLeech) {
    GXLocationProvider_Type::NotificationData data;
    data.location.coordinate = {10.2, 20.3};
    data.location.horizontalAccuracy = accuracy;
    data.location.timestamp = plat::Clock::referenceNow();
    silo->sync([&] { manager->onLocationNotification(notification, data); });
  }
  double lastDownloadCheck() {
    return in([&] { return manager->relevancy().lastLocationCheckForDownloadTimestamp(); });
  }
  std::map<uint32_t, int> queuedByType() {
    std::map<uint32_t, int> out;
    silo->sync([&] {
      for (const auto& [id, tile] : manager->downloadList()) ++out[id.tileType];
    });
    return out;
  }

  int schedules = 0;
  int protections = 0;
};

TEST_F(TilesLocationRelevancyTest, DownloadChecksEveryTenMinutesOrForABetterFix) {
  makeWatched();
  plat::ManualClock clock;
  const double start = plat::Clock::referenceNow();
  leech(65);
  EXPECT_EQ(schedules, 1);
  EXPECT_DOUBLE_EQ(lastDownloadCheck(), start);
  // Every set with rings asks for its tiles: Wi-Fi 3 rings, the app set 1;
  // elevation and the manifest (-1) never, keyed cell sets cannot.
  const auto queued = queuedByType();
  EXPECT_EQ(queued.count(kTileTypeWifi) ? queued.at(kTileTypeWifi) : 0, 49);
  EXPECT_EQ(queued.count(kTileTypeApp) ? queued.at(kTileTypeApp) : 0, 9);
  EXPECT_EQ(queued.count(kTileTypeDem), 0u);
  EXPECT_EQ(queued.count(kTileTypePreloadManifest), 0u);
  EXPECT_EQ(queued.count(kTileTypeGsm), 0u);

  clock.advance(300);
  leech(65);
  EXPECT_EQ(schedules, 1);
  clock.advance(300);
  leech(65);
  EXPECT_EQ(schedules, 2);
  EXPECT_DOUBLE_EQ(lastDownloadCheck(), start + 600);

  struct Step {
    double accuracy;
    int schedules;  // after this fix
  };
  // 500 then 50 forces; 80 then 50 does not (80 is not above 100); 6000 is
  // remembered but checks nothing, and the 50 after it is forced again.
  const Step steps[] = {{500, 2}, {50, 3}, {80, 3}, {50, 3}, {6000, 3}, {50, 4}};
  for (const Step& s : steps) {
    clock.advance(10);
    leech(s.accuracy);
    EXPECT_EQ(schedules, s.schedules) << s.accuracy;
  }
  EXPECT_EQ(protections, 0);  // unlocked: never a protection check
}

TEST_F(TilesLocationRelevancyTest, AClockSetBackDoesNotStopTheDownloadChecks) {
  makeWatched();
  plat::ManualClock clock;
  leech(65);
  EXPECT_EQ(schedules, 1);
  clock.stepReference(-86400);
  leech(65);
  EXPECT_EQ(schedules, 2);
  EXPECT_DOUBLE_EQ(lastDownloadCheck(), plat::Clock::referenceNow());
  // From there on, every ten minutes again.
  clock.advance(300);
  leech(65);
  EXPECT_EQ(schedules, 2);
  clock.advance(300);
  leech(65);
  EXPECT_EQ(schedules, 3);
}

TEST_F(TilesLocationRelevancyTest, InaccurateOrOtherNotificationsCheckNothing) {
  makeWatched();
  plat::ManualClock clock;
  GXLogCapture log;
  leech(6000);
  leech(-1);
  leech(65, GXLocationProvider_Type::kNotificationLocation);
  EXPECT_EQ(schedules, 0);
  EXPECT_EQ(lastDownloadCheck(), 0);
  EXPECT_TRUE(queuedByType().empty());
  EXPECT_THAT(log.text(), HasSubstr("TILE: onLocationNotification, unknown notificaiton"));

  // Exactly 0 m passes the gate; the relevancy update reports it as a
  // broken invariant, status copy included, and goes on.
  GXLogCapture zero;
  leech(0);
  EXPECT_EQ(schedules, 1);
  const std::string text = zero.text();
  EXPECT_THAT(text, ContainsRegex("ERROR,Generic,[^\n]*::updateTileLocationRelevancy\\([^\n]*\",Assert Failed, "
                                  "[^\n]*GXTilesLocationRelevancy\\.cpp, [0-9]+, location\\.horizontalAccuracy > 0\\.0"));
  EXPECT_THAT(text, ContainsRegex("STATUS,Generic,[^\n]*::updateTileLocationRelevancy\\([^\n]*\",geofixd assert: "
                                  "[^\n]*GXTilesLocationRelevancy\\.cpp, [0-9]+, location\\.horizontalAccuracy > 0\\.0"));
}

TEST_F(TilesLocationRelevancyTest, BeforeTheFirstListingNothingIsChecked) {
  make(true);  // locked at start: no index
  silo->sync([&] { manager->relevancy().checkDownloadSchedule = [this](double) { ++schedules; }; });
  GXLogCapture log;
  leech(65);
  EXPECT_EQ(schedules, 0);
  EXPECT_THAT(log.text(), HasSubstr("TILE: onLocationNotification, index is not available until first unlock"));
}

TEST_F(TilesLocationRelevancyTest, RelevancyRenewsTheTileAtTheFix) {
  writeTile(root + "/tiles_app_v2/t00000001",
            "t.app_tile([(400, 600, 42)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 1000000, 'x': 2000000, 'corner': (10.0, 20.0), 'delta': (0.5, 0.5)})");
  makeWatched();
  GXLogCapture log;
  leech(65);
  EXPECT_THAT(log.text(), HasSubstr("TILE: updating mtime, type, 8, tileid"));
}

TEST_F(TilesLocationRelevancyTest, ReachabilityAndStorefront) {
  writeTile(root + "/tiles_app_v2/t00000001",
            "t.app_tile([(400, 600, 42)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 1000000, 'x': 2000000, 'corner': (10.0, 20.0), 'delta': (0.5, 0.5)})");
  makeWatched();
  GXDaemonStatus_Type::NotificationData data{};
  data.reachabilityChange.previous = 2;
  data.reachabilityChange.current = 0;
  silo->sync([&] { manager->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, data); });
  EXPECT_EQ(in([&] { return manager->reachability(); }), 0u);
  EXPECT_EQ(schedules, 0);
  data.reachabilityChange.previous = 0;
  data.reachabilityChange.current = 1;
  silo->sync([&] { manager->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, data); });
  EXPECT_EQ(in([&] { return manager->reachability(); }), 1u);
  EXPECT_EQ(schedules, 1);

  ASSERT_EQ(in([&] { return manager->getTilesSet(kTileTypeApp).tiles.size(); }), 1u);
  silo->sync([&] { manager->storeFrontDidChange(); });
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeApp).tiles.size(); }), 0u);
  struct stat st {};
  EXPECT_NE(::lstat((root + "/tiles_app_v2/t00000001").c_str(), &st), 0);
  EXPECT_EQ(in([&] { return manager->getTilesSet(kTileTypeApp).serverUrl; }), "https://127.0.0.1:2/1/143455/v1");
}

}  // namespace

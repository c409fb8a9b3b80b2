/*
 * Exercises GXTilesManagerExternal with a counting manager behind it: the cleanup interval and
 * timer, the listener's registration, the availability rule and the storefront change. The fixture
 * builds and destroys the object inside the manager's silo, then makes a round trip through the
 * silos involved so that queued work is done before a test looks at the result. CountingManager
 * counts the hook calls and remembers whether one arrived outside the silo. Time is moved by a
 * manual clock, so intervals of hours pass at once.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/testing/GXNetworkProviderTestServices.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerExternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/storefront/Storefront.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerNetworkProviderServiceClasses));

using plat::testing::eventually;

// Counts what the hooks deliver, each checked to arrive in the manager's silo.
class CountingManager : public GXTilesManager {
 public:
  explicit CountingManager(std::shared_ptr<GXSilo> silo) : silo_(std::move(silo)) {}
  std::shared_ptr<GXSilo> getSilo() const override { return silo_; }
  void storeFrontDidChange() override { count(storeFronts); }
  void onClientNotification(int32_t, const GXClientManager_Type::NotificationData&) override { count(clients); }
  void onDataProtectionNotification(int32_t, const GXDataProtectionManager_Type::NotificationData&) override {
    count(protections);
  }
  void onStatusNotification(int32_t, const GXDaemonStatus_Type::NotificationData&) override { count(statuses); }
  void onLocationNotification(int32_t, const GXLocationProvider_Type::NotificationData&) override {
    count(locations);
  }
  void onCleanupAgedTiles() override { count(cleanups); }

  // Atomic because the hooks count in the silo while the test body reads from its own thread.
  std::atomic<int> storeFronts{0}, clients{0}, protections{0}, statuses{0}, locations{0}, cleanups{0};
  std::atomic<bool> outsideSilo{false};

 private:
  // outsideSilo is never set back, so a single stray call is still visible when a test checks it
  // at the end.
  void count(std::atomic<int>& counter) {
    if (!silo_->isInside()) outsideSilo = true;
    ++counter;
  }
  std::shared_ptr<GXSilo> silo_;
};

class TilesManagerExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion leaves SetUp at once, so settle() below is not reached with a null adapter
    // silo to dereference.
    ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
    ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(GXNetworkLocationProvider::kServiceName));
    settle();
  }
  // The services' own subscriptions connect in their silos: a round trip
  // through each lets none still connect when the process exits.
  void settle() {
    GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider*) {});
    GXClientManagerAdapter::getSilo()->sync([] {});
    GXDaemonStatusAdapter::getSilo()->sync([] {});
    silo->sync([] {});
  }
  // settle() stays outside the block because it syncs into this same silo itself.
  void make() {
    silo->sync([&] { external = std::make_unique<GXTilesManagerExternal>(manager, silo); });
    settle();
  }
  void TearDown() override {
    // A test may already have destroyed the object; resetting an empty pointer does nothing.
    silo->sync([&] { external.reset(); });
    settle();
  }
  bool listenerRegistered(GXWifiServerResponseListener* listener) {
    bool has = false;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) { has = p && p->hasServerResponseListener(listener); });
    return has;
  }

  // Members are destroyed in reverse order: external, manager, silo, root. The manager thus
  // outlives the object that refers to it.
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTilesManagerExternalTestSilo");
  CountingManager manager{silo};
  std::unique_ptr<GXTilesManagerExternal> external;
};

TEST_F(TilesManagerExternalTest, CleanupIntervalSixtyCleansOnceAMinuteFromConstruction) {
  // Stored before make(), since the constructor is the one place that reads the setting. The clock
  // also exists first, so the timer is armed under manual time.
  ASSERT_TRUE(GXDaemonSettings::instance()->set("CleanupInterval", 60.0));
  plat::ManualClock clock;
  make();
  EXPECT_EQ(external->cleanupInterval(), 60);
  clock.advance(59);
  EXPECT_EQ(manager.cleanups.load(), 0);
  clock.advance(1);
  EXPECT_EQ(manager.cleanups.load(), 1);
  // Time now reaches 180 s in all, with cleanups at 60, 120 and 180, hence the count of 3.
  clock.advance(60);
  clock.advance(60);
  EXPECT_EQ(manager.cleanups.load(), 3);

  // A foreign timer cleans nothing.
  silo->sync([&] {
    // A real timer of the same silo, yet not the object's own: it fails the identity check, as the
    // null does on the next call.
    std::shared_ptr<GXTimer> other = silo->newTimer();
    external->onCleanupAgedTiles(other.get());
    external->onCleanupAgedTiles(nullptr);
  });
  EXPECT_EQ(manager.cleanups.load(), 3);
  EXPECT_FALSE(manager.outsideSilo.load());
  ASSERT_TRUE(GXDaemonSettings::instance()->set("CleanupInterval", 21600.0));
  // Destroyed here and not left to TearDown, because the local clock is gone by the time TearDown
  // runs.
  silo->sync([&] { external.reset(); });
}

// A stored interval that is no positive finite number would leave the timer
// unarmed (it takes such a delay as never): the default applies instead.
TEST_F(TilesManagerExternalTest, ACleanupIntervalThatIsNoPositiveNumberCleansAtTheDefault) {
  for (double bad : {0.0, -60.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(GXDaemonSettings::instance()->set("CleanupInterval", bad));
    // The manager is shared by all passes while clock and object are new in each, so the count has
    // to start from zero again.
    manager.cleanups = 0;
    plat::ManualClock clock;
    make();
    EXPECT_EQ(external->cleanupInterval(), GXTilesManagerExternal::kDefaultCleanupInterval);
    clock.advance(GXTilesManagerExternal::kDefaultCleanupInterval);
    EXPECT_EQ(manager.cleanups.load(), 1);
    silo->sync([&] { external.reset(); });
  }
  ASSERT_TRUE(GXDaemonSettings::instance()->set("CleanupInterval", 21600.0));
}

TEST_F(TilesManagerExternalTest, TheListenerIsInTheServiceSetForTheObjectsLife) {
  make();
  GXWifiServerResponseListener* listener = &external->wifiServerResponseListener();
  EXPECT_TRUE(listenerRegistered(listener));
  silo->sync([&] { external->resetWifiServerResponseListener(); });
  EXPECT_TRUE(listener->tiles().empty());
  silo->sync([&] { external.reset(); });
  // The object is gone, so listener is just an address here; neither this test nor
  // listenerRegistered dereferences it.
  EXPECT_FALSE(listenerRegistered(listener));
}

TEST_F(TilesManagerExternalTest, EveryAvailabilityButOneIsUnavailable) {
  for (int32_t availability : {-1, 0, 2, 3, 100}) EXPECT_TRUE(GXTilesManagerExternal::isUnavailable(availability));
  EXPECT_FALSE(GXTilesManagerExternal::isUnavailable(1));
}

TEST_F(TilesManagerExternalTest, TheStorefrontAndItsChangeReachTheManager) {
  // Drops cached preferences so that the expected nullopt does not depend on values an earlier
  // test left in memory.
  plat::prefs::resetCacheForTesting();
  make();
  // Starts with a value so that the nullopt checked below must come from the call and not from the
  // initialization.
  std::optional<std::string> front = std::string("unset");
  silo->sync([&] { front = external->getStoreFrontIdentifier(); });
  EXPECT_EQ(front, std::nullopt);
  ASSERT_TRUE(plat::storefront::setIdentifier("143441-1,29"));
  // The change is delivered from elsewhere, so the test polls for it; at least 1 is accepted
  // because a repeated delivery would do no harm.
  ASSERT_TRUE(eventually([&] { return manager.storeFronts.load() >= 1; }));
  silo->sync([&] { front = external->getStoreFrontIdentifier(); });
  EXPECT_EQ(front, "143441-1,29");
  EXPECT_FALSE(manager.outsideSilo.load());
  plat::storefront::setIdentifier(std::nullopt);
}

}  // namespace

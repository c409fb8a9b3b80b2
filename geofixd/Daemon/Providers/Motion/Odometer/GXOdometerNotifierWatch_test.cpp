/*
 * Runs a watch's odometer notifier between two test ends: a companion notifier the tests publish
 * through, and a client that records what the watch republishes. The fixture swaps in its own
 * companion adapter before it makes the watch, so the watch's subscriptions land on the test's
 * notifier. An entry goes from sendEntry through the companion's silo to the watch's silo, and
 * from there to the listener, which appends to got. Those hops are asynchronous, so a test drains
 * both silos before it looks.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace Type = GXOdometerNotifier_Type;
namespace Companion = GXCompanionNotifier_Type;
using N = Type::Notification;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The phone's side as the watch's companion notifier presents it: a real
// notifier vended under "GXCompanionNotifier" for these tests, through which
// a test publishes what the phone sent.
class PhoneLink : public GXCompanionNotifier {
 public:
  using GXCompanionNotifier::GXCompanionNotifier;
  // Has to run in the link's silo, which onPhone sees to.
  void publish(Companion::Notification n, const Companion::NotificationData& data) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(n, data, false, -1, false);
  }
  // Counts registrations at the companion, so it shows what the watch has asked of the phone and
  // not what the listener asked of the watch.
  bool subscribed(Companion::Notification n) { return countClientsForNotifications(&n, 1) > 0; }
};

class PhoneLinkProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = std::function<void(PhoneLink*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  // Built once on the first call and never freed, so the reference stays valid even during static
  // destruction.
  static const GXIntersiloProtocol& protocol() {
    static const GXIntersiloProtocol& p =
        *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOdometerWatchTestPhoneLinkProtocol")
                                     .adopts(GXNotifierServiceProtocol::protocol())
                                     .GX_INTERSILO_OP(PhoneLinkProtocol, doAsync)
                                     .GX_INTERSILO_OP(PhoneLinkProtocol, doAsyncWithReply)
                                     .GX_INTERSILO_OP(PhoneLinkProtocol, syncgetDoSync)
                                     .build());
    return p;
  }
};

// Vends a PhoneLink in a silo of its own, so that the traffic between phone and watch crosses
// silos as separate services do.
class PhoneLinkAdapter : public GXServiceAdapter<PhoneLinkAdapter, GXNotifierServiceAdapter, PhoneLinkProtocol> {
 public:
  static constexpr const char* kSiloName = "GXOdometerWatchTestPhoneLinkSilo";
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&PhoneLinkProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(), silo);
  }
  void beginService() override { adoptNotifier(std::make_unique<PhoneLink>(silo())); }
  // The downcast holds because beginService adopts a PhoneLink.
  PhoneLink* adaptee() const { return static_cast<PhoneLink*>(notifier()); }
};

class GXOdometerNotifierWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first: what the watch subscribes to must already resolve to the link's adapter, or the
    // tests could not publish to it.
    GXIntersiloServiceClass::registerClass<PhoneLinkAdapter>("GXCompanionNotifierAdapter");
    silo->sync([&] {
      watch = std::make_unique<GXOdometerNotifierWatch>(silo);
      // Bound to the watch object itself and not to a service name, because the fixture does not
      // vend the watch.
      listener = std::make_unique<Type::Client>(
          watch.get(), silo,
          [this](int32_t, const N& n, const Type::NotificationData& d, void*) { got.emplace_back(n, d); }, this);
    });
  }
  void TearDown() override {
    // The listener goes before the watch it points to, and the drain between them lets queued
    // unregistrations and deliveries finish while the watch still exists. Both are destroyed in
    // the silo they run in.
    silo->sync([&] { listener.reset(); });
    drain();
    silo->sync([&] { watch.reset(); });
    GXServiceVendor::retireServiceWithName("GXCompanionNotifier");
    // The class registry outlives the test; without this, a later test in the same process would
    // get the link's adapter.
    GXIntersiloServiceClass::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
  }
  // The watch's registrations reach the phone link, its deliveries the
  // watch and the watch's the listener.
  void drain() {
    // A sent entry can need two passes of the watch's silo, one for the phone's delivery to the
    // watch and one for the watch's delivery to the listener. A single round would let a test look
    // before the second had run.
    for (int i = 0; i < 3; ++i) {
      silo->sync([] {});
      onPhone([](PhoneLink*) {});
    }
  }
  void onPhone(const std::function<void(PhoneLink*)>& f) {
    auto proxy = GXServiceVendor::proxyForService("GXCompanionNotifier");
    ASSERT_NE(proxy, nullptr);
    // syncget waits, so f may use the caller's locals by reference. A failed ASSERT leaves only
    // this block or onPhone, not the test that called it.
    proxy->syncget(&PhoneLinkProtocol::syncgetDoSync, PhoneLinkProtocol::Block([&](PhoneLink* link) {
      ASSERT_NE(link, nullptr);
      f(link);
    }));
  }
  void registerFor(std::initializer_list<N> notifications) {
    silo->sync([&] {
      for (N n : notifications) listener->registerForNotification(n);
    });
    drain();
  }
  void sendEntry(double startTime, double odometer, double timestampGps) {
    Companion::NotificationData d;
    d.odometer.odometer.startTime = startTime;
    d.odometer.odometer.odometer = odometer;
    d.odometer.odometer.timestampGps = timestampGps;
    d.odometer.odometer.deltaDistance = 99;  // the phone's own delta is not used
    d.odometer.odometer.gpsSpeed = 1.25;
    onPhone([&](PhoneLink* link) { link->publish(Companion::kNotificationOdometerCycling, d); });
    drain();
  }
  // got is filled in the silo but read here on the test's thread, so call this only after a drain.
  std::vector<GXOdometerEntry> entries() const {
    std::vector<GXOdometerEntry> out;
    for (const auto& [n, d] : got)
      if (n == Type::kNotificationOdometer) out.push_back(d.odometer);
    return out;
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOdometerNotifierWatchTestSilo");
  std::unique_ptr<GXOdometerNotifierWatch> watch;
  std::unique_ptr<Type::Client> listener;
  std::vector<std::pair<N, Type::NotificationData>> got;
};

TEST_F(GXOdometerNotifierWatchTest, ThePhoneIsSubscribedForWhatTheWatchsClientsWant) {
  const struct {
    N notification;
    Companion::Notification carrier;
  } cases[] = {
      {Type::kNotificationOdometerActive, Companion::kNotificationOdometerCycling},
      {Type::kNotificationElevation, Companion::kNotificationOdometerElevation},
      {Type::kNotificationCoarseElevation, Companion::kNotificationOdometerCoarseElevation},
  };
  // Odometer alone subscribes nothing.
  registerFor({Type::kNotificationOdometer});
  // The listener stays registered for Odometer throughout, so the first check of a row also shows
  // that neither this registration nor the rows already withdrawn left a subscription behind.
  for (const auto& c : cases) {
    onPhone([&](PhoneLink* link) { EXPECT_FALSE(link->subscribed(c.carrier)) << c.notification; });
    registerFor({c.notification});
    onPhone([&](PhoneLink* link) { EXPECT_TRUE(link->subscribed(c.carrier)) << c.notification; });
    silo->sync([&] { listener->unregisterForNotification(c.notification); });
    drain();
    onPhone([&](PhoneLink* link) { EXPECT_FALSE(link->subscribed(c.carrier)) << c.notification; });
  }
  EXPECT_EQ(GXCompanionNotifier::subscriptionMessageType(Type::kNotificationOdometer), -1);
}

// Each row: what the phone sends (start time, odometer, GPS time) and what
// the watch publishes (nothing, or the delta and the total).
TEST_F(GXOdometerNotifierWatchTest, EntriesFromThePhoneContinueOneOdometer) {
  registerFor({Type::kNotificationOdometerActive, Type::kNotificationOdometer});
  const struct {
    const char* name;
    double startTime, odometer, gps;
    bool published;
    double delta, total;
  } rows[] = {
      {"first carries 0", 1000, 50, 5000, true, 0, 50},
      {"next carries the step", 1001, 52.5, 5001, true, 2.5, 52.5},
      {"same GPS time dropped", 1002, 60, 5001, false, 0, 0},
      {"earlier GPS time dropped", 1003, 60, 4000, false, 0, 0},
      {"rollback carries 0 and continues the total", 1004, 3, 5004, true, 0, 55.5},
      {"after the rollback", 1005, 4, 5005, true, 1, 56.5},
      {"GPS time 0: the start time is new", 1006, 5, 0, true, 1, 57.5},
      {"GPS time 0: an old start time is dropped", 1006, 6, 5010, false, 0, 0},
      {"negative GPS time: the start time decides", 1007, 7, -1, true, 2, 59.5},
  };
  size_t published = 0;
  // After 52.5 the two rows with 60 are dropped and do not become the last entry. The 3 is below
  // 52.5, so the offset becomes 52.5 and the total 3 + 52.5 = 55.5; then 4 gives 56.5 with a delta
  // of 1. The row with GPS time 5010 follows an accepted GPS time of 0, so start times are
  // compared, and 1006 is not after 1006.
  for (const auto& r : rows) {
    sendEntry(r.startTime, r.odometer, r.gps);
    const std::vector<GXOdometerEntry> all = entries();
    if (!r.published) {
      EXPECT_EQ(all.size(), published) << r.name;
      continue;
    }
    // Ends the test on a missing entry, since back() on an empty list is undefined.
    ASSERT_EQ(all.size(), ++published) << r.name;
    EXPECT_EQ(all.back().deltaDistance, r.delta) << r.name;
    EXPECT_EQ(all.back().odometer, r.total) << r.name;
    EXPECT_EQ(all.back().startTime, r.startTime) << r.name;
    EXPECT_EQ(all.back().gpsSpeed, 1.25) << r.name;
  }
  // The last accepted total before the rollback; a dropped 60 would show up here had it been
  // remembered.
  silo->sync([&] { EXPECT_EQ(watch->odometerOffset(), 52.5); });
}

TEST_F(GXOdometerNotifierWatchTest, ElevationAndCoarseElevationAreRepublished) {
  registerFor({Type::kNotificationElevation, Type::kNotificationCoarseElevation});
  Companion::NotificationData d;
  d.odometer.elevation.startTime = 700;
  d.odometer.elevation.elevationAscended = 30;
  d.odometer.elevation.elevationDescended = 10;
  onPhone([&](PhoneLink* link) { link->publish(Companion::kNotificationOdometerElevation, d); });
  Companion::NotificationData c;
  c.odometer.coarseElevation.startTime = 701;
  c.odometer.coarseElevation.elevationAscended = 300;
  onPhone([&](PhoneLink* link) { link->publish(Companion::kNotificationOdometerCoarseElevation, c); });
  // Another notification of the companion is not the odometer's.
  onPhone([&](PhoneLink* link) { link->publish(Companion::kNotificationConnectionUpdate, c); });
  drain();
  // Two, not three: the connection update carried the same filled payload as the coarse elevation
  // and still yields nothing.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, Type::kNotificationElevation);
  EXPECT_EQ(got[0].second.elevation.elevationAscended, 30u);
  EXPECT_EQ(got[0].second.elevation.elevationDescended, 10u);
  EXPECT_EQ(got[1].first, Type::kNotificationCoarseElevation);
  EXPECT_EQ(got[1].second.coarseElevation.startTime, 701);
  EXPECT_EQ(got[1].second.coarseElevation.elevationAscended, 300u);
  EXPECT_EQ(got[1].second.odometer.odometer, 0);
}

}  // namespace

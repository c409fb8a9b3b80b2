#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierCompanion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/power/PowerRegistry.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
namespace LP = GXLocationProvider_Type;
namespace Type = GXOdometerNotifier_Type;
using N = Type::Notification;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));

// A coprocessor whose elevation side works (no device here has one): it keeps
// the handlers it is given and calls them on a thread of its own, as the
// coprocessor does, and records what it is told of coarse tracking.
class ElevationCoprocessor : public GXOdometerInterface {
 public:
  bool isElevationAvailable() override { return true; }
  void setElevationChangeUpdateHandler(ElevationHandler handler) override { elevation_ = std::move(handler); }
  void setCoarseElevationChangeUpdateHandler(CoarseElevationHandler handler) override {
    coarse_ = std::move(handler);
  }
  void setCoarseElevationTracking(bool on) override {
    std::lock_guard<std::mutex> guard(lock_);
    tracking_.push_back(on);
  }

  bool hasHandlers() const { return elevation_ && coarse_; }
  void report(GXElevationVector changes) {
    auto shared = std::make_shared<const GXElevationVector>(std::move(changes));
    std::thread([this, shared] { elevation_(shared); }).join();
  }
  void reportCoarse(GXCoarseElevationVector changes) {
    auto shared = std::make_shared<const GXCoarseElevationVector>(std::move(changes));
    std::thread([this, shared] { coarse_(shared); }).join();
  }
  std::vector<bool> tracking() {
    std::lock_guard<std::mutex> guard(lock_);
    return tracking_;
  }

 private:
  ElevationHandler elevation_;
  CoarseElevationHandler coarse_;
  std::mutex lock_;
  std::vector<bool> tracking_;
};

struct Delivery {
  int32_t notification;
  Type::NotificationData data;
};

// One listener of the notifier, attached to it in its silo.
struct Listener {
  std::unique_ptr<Type::Client> client;
  std::vector<Delivery> got;
  std::vector<GXOdometerEntry> entries() const {
    std::vector<GXOdometerEntry> out;
    for (const Delivery& d : got)
      if (d.notification == Type::kNotificationOdometer) out.push_back(d.data.odometer);
    return out;
  }
  std::vector<double> starts() const {
    std::vector<double> out;
    for (const GXOdometerEntry& e : entries()) out.push_back(e.startTime);
    return out;
  }
};

// The notifier made in its own silo as the adapter makes it, with location
// services on; everything is driven from the test's thread through the silo.
class Odometer {
 public:
  explicit Odometer(GXOdometerInterface* coprocessor = nullptr) {
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
    // The service's bundle, so that its provider asks for locations.
    std::filesystem::create_directories(GXServiceLocationProvider::bundlePathFromServiceName("MotionCalibration"));
    in([&] { notifier = std::make_unique<GXOdometerNotifierCompanion>(silo, coprocessor); });
  }
  ~Odometer() {
    in([&] { listeners.clear(); });
    drain();
    in([&] { notifier.reset(); });
    authorize(false);
  }
  template <class F>
  void in(F f) {
    silo->sync(f);
  }
  // Registrations and publications travel as later tasks of the silo.
  void drain() {
    for (int i = 0; i < 3; ++i) in([] {});
  }
  Listener& listen(std::initializer_list<N> notifications) {
    auto listener = std::make_unique<Listener>();
    Listener* l = listener.get();
    in([&] {
      l->client = std::make_unique<Type::Client>(
          notifier.get(), silo,
          [l](int32_t, const N& n, const Type::NotificationData& d, void*) { l->got.push_back({n, d}); }, l);
      for (N n : notifications) l->client->registerForNotification(n);
      listeners.push_back(std::move(listener));
    });
    drain();
    return *l;
  }
  void unregister(Listener& l, N n) {
    in([&] { l.client->unregisterForNotification(n); });
    drain();
  }
  void leave(Listener& l) {
    in([&] { l.client.reset(); });
    drain();
  }
  // The "MotionCalibration" bundle's authorization in the real cache, then
  // the bundle's change notification.
  void authorize(bool authorized) {
    auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
    ASSERT_NE(cache, nullptr);
    const std::string key = GXOdometerNotifierCompanion::clientKeyForSystemServiceBundle("MotionCalibration");
    if (authorized) {
      cache->async(&GXClientAuthorizationCacheProtocol::setClientAuthorizationForMask, key, int32_t{0},
                   ~uint64_t{0});
    } else {
      cache->async(&GXClientAuthorizationCacheProtocol::clearAuthorizationOfClient, key);
    }
    // The cache answers as asked once the change has landed.
    ASSERT_TRUE(plat::testing::eventually([&] {
      const int32_t answer = cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                                            key, uint64_t{0});
      return (answer == 0) == authorized;
    }));
    if (notifier) {
      in([&] { notifier->onLocationNotification(LP::kNotificationServiceAuthorization, {}); });
      drain();
    }
  }
  void feed(const LP::NotificationData& data) {
    in([&] { notifier->onLocationNotification(LP::kNotificationOdometerBuffered, data); });
    drain();
  }
  template <class R>
  R read(R (GXOdometerNotifierCompanion::*getter)() const) {
    R value{};
    in([&] { value = (notifier.get()->*getter)(); });
    return value;
  }
  bool positioning() {
    bool requested = false;
    in([&] { requested = notifier->gpsSubscribed() && notifier->serviceProvider()->locationRequest().has_value(); });
    return requested;
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOdometerNotifierCompanionTestSilo");
  std::unique_ptr<GXOdometerNotifierCompanion> notifier;
  std::vector<std::unique_ptr<Listener>> listeners;
};

// A fix with odometer data, `t` seconds after `base`.
LP::NotificationData fix(double base, double t, double speed, double odometer = 100, double delta = 1.4) {
  LP::NotificationData d;
  d.location.timestamp = base + t;
  d.location.speed = speed;
  d.location.speedAccuracy = 0.25;
  d.location.altitude = 31.5;
  d.location.type = 1;
  d.locationPrivate.odometer = odometer;
  d.locationPrivate.deltaDistance = delta;
  d.locationPrivate.deltaDistanceAccuracy = 0.5;
  d.locationPrivate.timestampGps = 1.3e9 + t;
  return d;
}

size_t streamingAssertions() {
  size_t n = 0;
  for (const auto& a : plat::power::heldAssertions())
    if (a.name.find("com.zarvo.geofixd.GXOdometerNotifier.") == 0 && a.name.find("(streaming odometer)") != std::string::npos)
      ++n;
  return n;
}

TEST(GXOdometerNotifierCompanion, AFixBecomesAnEntryOfItsOwnFields) {
  Odometer o;
  Listener& l = o.listen({Type::kNotificationOdometer});
  const double base = GXCommonGetCurrentReferenceTime();
  LP::NotificationData d = fix(base, 0, 1.5, 250.0, 1.25);
  o.feed(d);
  // No odometer, or a negative delta or accuracy: nothing.
  for (int field = 0; field < 3; ++field) {
    LP::NotificationData bad = fix(base, 1 + field, 1.5);
    (field == 0 ? bad.locationPrivate.odometer : field == 1 ? bad.locationPrivate.deltaDistance
                                                            : bad.locationPrivate.deltaDistanceAccuracy) = -1;
    o.feed(bad);
  }
  o.in([] {});
  ASSERT_EQ(l.entries().size(), 1u);
  const GXOdometerEntry e = l.entries()[0];
  EXPECT_EQ(e.startTime, base);
  EXPECT_EQ(e.deltaDistance, 1.25);
  EXPECT_EQ(e.deltaDistanceAccuracy, 0.5);
  EXPECT_EQ(e.gpsAltitude, 31.5);
  EXPECT_EQ(e.rawSpeed, 1.5);
  EXPECT_EQ(e.gpsSpeed, 1.5);
  EXPECT_EQ(e.odometer, 250.0);
  EXPECT_EQ(e.gpsSpeedAccuracy, 0.25);
  EXPECT_EQ(e.timestampGps, 1.3e9);
  EXPECT_EQ(e.quality, 0);
}

TEST(GXOdometerNotifierCompanion, ABatchYieldsOneEntryPerFixWithCompanionRecordsOnly) {
  Odometer o;
  Listener& l = o.listen({Type::kNotificationOdometer});
  const double base = GXCommonGetCurrentReferenceTime();
  LP::NotificationData d = fix(base, 100, 1.0);
  d.batchedLocations = std::make_shared<GXBatchedLocations>(3);
  for (int i = 0; i < 3; ++i) {
    const LP::NotificationData one = fix(base, i, 1.0 + i, 10.0 * i);
    d.batchedLocations->locations()[i] = one.location;
    d.batchedLocations->privateLocations()[i] = one.locationPrivate;
  }
  d.batchedLocations->privateLocations()[1].odometer = -1;  // this one has none
  o.feed(d);
  EXPECT_EQ(l.starts(), (std::vector<double>{base, base + 2}));
  // Without companion records the batch carries no odometer at all.
  std::vector<GXClientLocation> plain(2);
  plain[0].timestamp = base + 3;
  plain[1].timestamp = base + 4;
  d.batchedLocations = std::make_shared<GXBatchedLocations>(plain.data(), 2);
  o.feed(d);
  EXPECT_EQ(l.entries().size(), 2u);
}

// The smoothed speed: the mean of the non-negative raw speeds of the last
// 10 s (by start time), 0 below 0.45 m/s.
TEST(GXOdometerNotifierCompanion, TheSpeedIsTheMeanOfTheLastTenSeconds) {
  struct Fix {
    double t;
    double speed;
  };
  const struct {
    const char* name;
    std::vector<Fix> fixes;
    double expected;
  } cases[] = {
      {"one", {{0, 1.4}}, 1.4},
      {"mean", {{0, 1.0}, {1, 2.0}, {2, 3.0}}, 2.0},
      {"just below the floor", {{0, 0.44}, {1, 0.44}}, 0.0},
      {"at the floor", {{0, 0.45}, {1, 0.45}}, 0.45},
      {"invalid speeds left out", {{0, -1}, {1, 0.9}, {2, -1}}, 0.9},
      {"no valid speed", {{0, -1}}, 0.0},
      {"10 s apart stays", {{0, 3.0}, {10, 1.0}}, 2.0},
      {"older drops out", {{0, 3.0}, {5, 1.0}, {10.5, 2.0}}, 1.5},
      {"a gap empties the window", {{0, 9.0}, {30, 1.0}}, 1.0},
  };
  for (const auto& c : cases) {
    Odometer o;
    Listener& l = o.listen({Type::kNotificationOdometer});
    const double base = GXCommonGetCurrentReferenceTime();
    for (const Fix& f : c.fixes) o.feed(fix(base, f.t, f.speed));
    const std::vector<GXOdometerEntry> got = l.entries();
    ASSERT_EQ(got.size(), c.fixes.size()) << c.name;
    EXPECT_NEAR(got.back().gpsSpeed, c.expected, 1e-12) << c.name;
    EXPECT_EQ(got.back().rawSpeed, c.fixes.back().speed) << c.name;
  }
}

TEST(GXOdometerNotifierCompanion, PositioningRunsWhileActiveAndAuthorizedAndStartsWhenAuthorizationComes) {
  Odometer o;
  o.authorize(false);
  // Watching alone starts nothing.
  Listener& watcher = o.listen({Type::kNotificationOdometer});
  EXPECT_FALSE(o.read(&GXOdometerNotifierCompanion::gpsSubscribed));
  // Active but not authorized: nothing either.
  Listener& active = o.listen({Type::kNotificationOdometerActive, Type::kNotificationOdometer});
  EXPECT_FALSE(o.read(&GXOdometerNotifierCompanion::isAuthorized));
  EXPECT_FALSE(o.positioning());
  // The authorization alone starts it: no new registration. The service asks
  // the authorization cache again and takes its answer on a later turn.
  o.authorize(true);
  ASSERT_TRUE(plat::testing::eventually([&] { return o.read(&GXOdometerNotifierCompanion::isAuthorized); }));
  EXPECT_TRUE(plat::testing::eventually([&] { return o.positioning(); }));
  // Every Odometer client receives what is produced for the active one.
  const double base = GXCommonGetCurrentReferenceTime();
  o.feed(fix(base, 0, 1.4));
  EXPECT_EQ(watcher.entries().size(), 1u);
  EXPECT_EQ(active.entries().size(), 1u);
  // The last active client leaving stops it; the watcher stays registered.
  o.unregister(active, Type::kNotificationOdometerActive);
  EXPECT_FALSE(o.read(&GXOdometerNotifierCompanion::gpsSubscribed));
  bool requested = true;
  o.in([&] { requested = o.notifier->serviceProvider()->locationRequest().has_value(); });
  EXPECT_FALSE(requested);
  // Authorization withdrawn while active: positioning stops.
  o.in([&] { active.client->registerForNotification(Type::kNotificationOdometerActive); });
  o.drain();
  EXPECT_TRUE(plat::testing::eventually([&] { return o.positioning(); }));
  o.authorize(false);
  EXPECT_TRUE(plat::testing::eventually([&] { return !o.read(&GXOdometerNotifierCompanion::gpsSubscribed); }));
}

TEST(GXOdometerNotifierCompanion, BatchesAreHeldUntilTheTimerTheNextUnheldEntryOrSwitchingOff) {
  plat::ManualClock clock;
  Odometer o;
  o.authorize(true);
  Listener& l = o.listen({Type::kNotificationOdometerActive, Type::kNotificationOdometer});
  EXPECT_EQ(streamingAssertions(), 1u);  // streaming unbatched
  const double start = GXCommonGetCurrentReferenceTime();
  o.in([&] { o.notifier->setBatchMode(true); });
  EXPECT_EQ(streamingAssertions(), 0u);
  o.in([&] {
    ASSERT_NE(o.notifier->batchTimer(), nullptr);
    EXPECT_EQ(o.notifier->batchTimer()->identifier(), "GXOdometerNotifier");
    EXPECT_TRUE(o.notifier->batchTimer()->wakesDevice());
    EXPECT_EQ(o.notifier->nextBatchTime(), start);
  });
  o.feed(fix(start, 1, 1.4));
  o.feed(fix(start, 2, 1.4));
  EXPECT_TRUE(l.entries().empty());
  EXPECT_EQ(o.read(&GXOdometerNotifierCompanion::heldLocations), 2u);
  // The timer releases them, oldest first, 180 s on.
  clock.advance(179.0);
  plat::testing::runMainUntil([] { return true; });
  o.drain();
  EXPECT_TRUE(l.entries().empty());
  clock.advance(1.0);
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    o.drain();
    return l.entries().size() == 2;
  }));
  EXPECT_EQ(l.starts(), (std::vector<double>{start + 1, start + 2}));
  EXPECT_EQ(o.read(&GXOdometerNotifierCompanion::nextBatchTime), start + 180);
  // Held again after the release; a late entry (not after the release time)
  // goes out at once, behind every held one.
  o.feed(fix(start, 190, 1.4));
  o.feed(fix(start, 170, 1.4));
  EXPECT_EQ(l.starts(), (std::vector<double>{start + 1, start + 2, start + 190, start + 170}));
  // Switching off delivers what is held.
  o.feed(fix(start, 195, 1.4));
  o.in([&] { o.notifier->setBatchMode(false); });
  o.drain();
  EXPECT_EQ(l.starts().back(), start + 195);
  o.in([&] { EXPECT_EQ(o.notifier->batchTimer(), nullptr); });
  EXPECT_EQ(streamingAssertions(), 1u);
}

TEST(GXOdometerNotifierCompanion, TheLastClientLeavingEndsBatchModeAndReleasesTheAssertion) {
  plat::ManualClock clock;
  Odometer o;
  o.authorize(true);
  Listener& watcher = o.listen({Type::kNotificationOdometer});
  EXPECT_EQ(streamingAssertions(), 0u);  // nobody makes entries be produced
  Listener& active = o.listen({Type::kNotificationOdometerActive});
  EXPECT_EQ(streamingAssertions(), 1u);
  o.in([&] { o.notifier->setBatchMode(true); });
  const double start = GXCommonGetCurrentReferenceTime();
  o.feed(fix(start, 5, 1.4));
  EXPECT_TRUE(watcher.entries().empty());
  o.leave(active);
  EXPECT_FALSE(o.read(&GXOdometerNotifierCompanion::batchMode));
  EXPECT_EQ(watcher.starts(), (std::vector<double>{start + 5}));
  EXPECT_EQ(streamingAssertions(), 0u);
  o.in([&] { EXPECT_EQ(o.notifier->batchTimer(), nullptr); });
}

TEST(GXOdometerNotifierCompanion, ElevationIsRelayedToItsClientsAndBatchedLikeEntries) {
  plat::ManualClock clock;
  ElevationCoprocessor coprocessor;
  Odometer o(&coprocessor);
  ASSERT_TRUE(coprocessor.hasHandlers());
  const double start = GXCommonGetCurrentReferenceTime();
  auto change = [&](double t, uint32_t up, uint32_t down) {
    GXElevationChangeEntry e;
    e.timestamp = 1000 + t;
    e.startTime = start + t;
    e.elevationAscended = up;
    e.elevationDescended = down;
    return e;
  };
  // No Elevation client: the changes are lost.
  coprocessor.report({change(1, 30, 0)});
  o.drain();
  Listener& l = o.listen({Type::kNotificationElevation});
  EXPECT_EQ(streamingAssertions(), 1u);
  coprocessor.report({change(2, 0, 15), change(3, 45, 0)});
  o.drain();
  ASSERT_EQ(l.got.size(), 2u);
  EXPECT_EQ(l.got[0].notification, Type::kNotificationElevation);
  EXPECT_EQ(l.got[0].data.elevation.startTime, start + 2);
  EXPECT_EQ(l.got[0].data.elevation.elevationDescended, 15u);
  EXPECT_EQ(l.got[1].data.elevation.elevationAscended, 45u);
  EXPECT_EQ(l.got[1].data.elevation.timestamp, 1003);
  // Batched: held until batch mode ends.
  o.in([&] { o.notifier->setBatchMode(true); });
  coprocessor.report({change(4, 10, 0)});
  o.drain();
  EXPECT_EQ(l.got.size(), 2u);
  EXPECT_EQ(o.read(&GXOdometerNotifierCompanion::heldElevations), 1u);
  o.in([&] { o.notifier->setBatchMode(false); });
  o.drain();
  ASSERT_EQ(l.got.size(), 3u);
  EXPECT_EQ(l.got[2].data.elevation.startTime, start + 4);
}

TEST(GXOdometerNotifierCompanion, CoarseChangesReachTheirClientsAndWithoutOneSwitchTrackingOff) {
  ElevationCoprocessor coprocessor;
  Odometer o(&coprocessor);
  o.in([&] { o.notifier->setCoarseElevationTracking(true); });
  EXPECT_EQ(coprocessor.tracking(), (std::vector<bool>{true}));
  Listener& l = o.listen({Type::kNotificationCoarseElevation});
  GXCoarseElevationChangeEntry c;
  c.startTime = 500;
  c.elevationAscended = 120;
  coprocessor.reportCoarse({c});
  o.drain();
  ASSERT_EQ(l.got.size(), 1u);
  EXPECT_EQ(l.got[0].data.coarseElevation.elevationAscended, 120u);
  EXPECT_EQ(l.got[0].data.odometer.odometer, 0);  // the rest stays zero
  EXPECT_EQ(coprocessor.tracking(), (std::vector<bool>{true}));
  o.leave(l);
  coprocessor.reportCoarse({c});
  o.drain();
  EXPECT_EQ(coprocessor.tracking(), (std::vector<bool>{true, false}));
}

TEST(GXOdometerNotifierCompanion, OverTheEmulationNoHandlerIsInstalledAndCoarseTrackingIsRefused) {
  GXQuilletEmulator emulator{nullptr, nullptr};
  std::optional<Odometer> o;
  {
    GXLogCapture log;
    o.emplace(&emulator);
    // The emulation has no elevation: no handler is set and a request to
    // track is not passed on.
    o->in([&] { o->notifier->setCoarseElevationTracking(true); });
    EXPECT_EQ(log.text().find("Coarse Elevation un-supported in emulation"), std::string::npos);
  }
  // A coarse delivery without a client switches tracking off, which the
  // emulation refuses.
  GXLogCapture log;
  o->in([&] { o->notifier->notifyCoarseElevation(std::make_shared<const GXCoarseElevationVector>(1)); });
  EXPECT_THAT(log.text(), HasSubstr("Coarse Elevation un-supported in emulation"));
}

}  // namespace

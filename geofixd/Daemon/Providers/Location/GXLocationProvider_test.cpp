// The provider base on a test provider in its own silo: validation of
// published fixes, fan-out to the passive levels with the per-client filter,
// the unavailable bookkeeping, simulation gating, re-stamping of restored
// fixes, the enable setting, and the vended path (adapter, client requests).
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using namespace GXLocationProvider_Type;
using ::testing::HasSubstr;

namespace {

// The pointer itself is not read; a namespace-scope variable makes the macro's expression run
// during static initialization. It is defined above kServices, and dynamic initialization within
// one source file follows definition order, so this one comes first.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

}  // namespace

// A provider as real providers are built: its own class and _Type scope.
class GXTestLocationProvider : public GXLocationProvider {
 public:
  GXTestLocationProvider(const char* name, std::shared_ptr<GXSilo> silo) : GXLocationProvider(name, std::move(silo)) {}

  // Plays the part of a real source: takes fMutex and hands the data to the base class's
  // notifyClientsWithData. The tests call it inside the provider's silo. With keep at false, the
  // payload is passed on without asking the base to keep it.
  void publish(Notification notification, const NotificationData& data, bool keep = true, bool simulated = false) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(notification, data, keep, -1, simulated);
  }
  void publishFix(const GXClientLocation& fix, bool keep = true) {
    NotificationData data;
    data.location = fix;
    publish(kNotificationLocation, data, keep);
  }
  int32_t lastClientId() const { return fLastClientId; }
};

namespace GXTestLocationProvider_Type {
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  // The string must match the name registered in kServices, since it is all that ties this client
  // to the adapter. No provider pointer is passed, unlike in Listener-based tests that call the
  // base Client::create with provider.get().
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXTestLocationProviderAdapter", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXTestLocationProvider_Type

// The vended form, for the adapter path.
class GXTestLocationProviderAdapter : public GXLocationProviderAdapter {
 public:
  // The shared_ptr lives on the heap and is never deleted, so the silo is still there while other
  // static objects are destroyed at exit. The local static makes sure that every caller gets the
  // same silo.
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXTestLocationProviderSilo"));
    return silo;
  }
  // Returns a reference to the pointer so that beginService can fill it in. It is null until the
  // service has begun, and it is touched inside the provider's silo.
  static GXTestLocationProvider*& instance() {
    static GXTestLocationProvider* provider = nullptr;
    return provider;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXLocationProviderProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    silo()->assertInside();
    // Built only when none exists, so beginning the service again adapts the same provider with
    // its registrations. The provider is not deleted by the adapter.
    if (instance() == nullptr) instance() = new GXTestLocationProvider("vended", silo());
    setAdaptedNotifier(instance());
  }
};
// Makes the adapter class findable under the name that GXTestLocationProvider_Type::Client::create
// passes.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXTestLocationProviderAdapter>("GXTestLocationProviderAdapter");
}));

namespace {

struct Received {
  Notification notification;
  NotificationData data;
};

// Records what one client receives, in order of arrival. The client holds this object's address as
// its context, so a Listener must not move while its client lives. Members are destroyed in
// reverse order, so the client goes before the vector its callback appends to.
struct Listener {
  std::vector<Received> received;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Listener*>(context)->received.push_back({n, d});
  }
  int count(Notification n) const {
    int c = 0;
    // The comparison yields 0 or 1, so the sum is the number of matches.
    for (const auto& r : received) c += r.notification == n;
    return c;
  }
};

// Builds a fix that passes validation unless the arguments spoil it: accuracy 10, stamped now. The
// default vertical accuracy of -1 keeps the altitude from being judged. The lifespan stays at its
// initial value, so tests that depend on it set it themselves.
GXClientLocation fixAt(double lat, double lon, double alt = 0, double vacc = -1) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = 10;
  l.altitude = alt;
  l.verticalAccuracy = vacc;
  l.timestamp = GXCommonGetCurrentReferenceTime();
  l.type = kGXLocationTypeWiFi;
  return l;
}

class GXLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXLocationProviderTestSilo");
    run([&] { provider = std::make_unique<GXTestLocationProvider>("test", silo); });
  }
  // Clients go first because they were created with a raw pointer to the provider. Both are
  // destroyed inside the silo in which they were created and used.
  void TearDown() override {
    run([&] {
      for (auto& l : listeners) l->client.reset();
      provider.reset();
    });
  }
  // Blocks until f has run in the silo, which is why the lambdas can capture locals by reference
  // and the test can read their results straight afterwards.
  template <class F>
  void run(F f) {
    silo->sync(f);
  }
  // Lets queued deliveries finish before the test looks at them. One empty pass lets earlier
  // blocks run; the repeats cover blocks that those blocks queue in turn, up to three steps deep.
  void drain() {
    for (int i = 0; i < 3; ++i) run([] {});
  }
  // Creates one client and registers it for each given notification with the same info. The
  // Listener is held by unique_ptr, so its address, used as the callback context, stays put when
  // the vector grows. The final drain settles the registrations before the caller publishes. The
  // result belongs to the fixture and must not be deleted.
  Listener* listen(std::initializer_list<Notification> notifications, RegInfo info = RegInfo()) {
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    run([&] {
      l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, silo, provider.get());
      for (Notification n : notifications) l->client->registerForNotification(n, info);
    });
    drain();
    return l;
  }

  // Declared first and therefore destroyed last, after the provider and the listeners that work in
  // it.
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXTestLocationProvider> provider;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXLocationProviderTest, OnlyValidPositionsAndAltitudesArePublished) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Latitude and longitude limits are inclusive: 90 passes, 90.0000001 does not. The altitude
  // counts only with a vertical accuracy of 0 or more: -1000 passes with -1 but fails with 5. Its
  // limits are exclusive: -500 and 1000000 fail, -499.9 and 999999 pass. The position 0,0 is
  // refused even with a good altitude.
  struct Case {
    double lat, lon, alt, vacc;
    bool published;
    // Last and defaulted, so rows that are not about horizontal accuracy can leave it out and get
    // 10.
    double hacc = 10;
  } cases[] = {
      {90, -180, 0, -1, true},        {-90, 180, 0, -1, true},          {90.0000001, 0, 0, -1, false},
      {10, -180.0000001, 0, -1, false}, {nan, 10, 0, -1, false},        {10, nan, 0, -1, false},
      {10, 10, -1000, -1, true},      {10, 10, -1000, 5, false},        {10, 10, -500, 5, false},
      {10, 10, 1000000, 5, false},    {10, 10, -499.9, 5, true},        {10, 10, 999999, 0, true},
      {10, 10, nan, 5, false},        {0, 0, 0, -1, false},             {0, 0, 100, 5, false},
      // The horizontal accuracy: -1 (none) passes, one that is no number does not.
      {10, 10, 0, -1, true, -1},      {10, 10, 0, -1, true, 0},         {10, 10, 0, -1, false, nan},
      {10, 10, 0, -1, false, inf},    {10, 10, 0, -1, false, -inf},
  };
  Listener* l = listen({kNotificationLocation});
  for (const Case& c : cases) {
    // Starts each row from zero, so the count below speaks for this fix alone.
    l->received.clear();
    GXClientLocation fix = fixAt(c.lat, c.lon, c.alt, c.vacc);
    fix.horizontalAccuracy = c.hacc;
    run([&] { provider->publishFix(fix); });
    drain();
    EXPECT_EQ(l->count(kNotificationLocation), c.published ? 1 : 0)
        << c.lat << "," << c.lon << " alt " << c.alt << " vacc " << c.vacc << " hacc " << c.hacc;
  }
  // Capture starts after the table, so the text comes from the four fixes below, each of which
  // breaks one different rule.
  GXLogCapture log;
  run([&] {
    provider->publishFix(fixAt(0, 0));
    provider->publishFix(fixAt(91, 0));
    provider->publishFix(fixAt(1, 1, 2000000, 3));
    GXClientLocation noAccuracy = fixAt(1, 1);
    noAccuracy.horizontalAccuracy = nan;
    provider->publishFix(noAccuracy);
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Provider test is notifying clients of a <0,0> position"));
  EXPECT_THAT(text, HasSubstr("Provider test is notifying clients of an invalid position (<+91.00000000,+0.00000000>)"));
  EXPECT_THAT(text, HasSubstr("Provider test is notifying clients of an invalid altitude 2000000.00 (accuracy 3.00)"));
  EXPECT_THAT(text, HasSubstr("Provider test is notifying clients of an invalid accuracy nan"));
}

TEST_F(GXLocationProviderTest, EveryNotificationReachesItsClients) {
  std::vector<Notification> all;
  for (int32_t n = 0; n < kNotificationCount; ++n) all.push_back(static_cast<Notification>(n));
  // Set up by hand because listen takes an initializer_list, and the full set of notifications is
  // built at run time as a vector.
  listeners.push_back(std::make_unique<Listener>());
  Listener* l = listeners.back().get();
  run([&] {
    l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, silo, provider.get());
    for (Notification n : all) l->client->registerForNotification(n);
  });
  drain();
  // Publishes in numeric order with keep off. Location goes out before LocationUnavailable, and
  // the latter is published just once, so its send-once rule does not reduce the count.
  run([&] {
    for (Notification n : all) {
      if (n == kNotificationLocationFine || n == kNotificationLocationCoarse) continue;  // registration levels
      NotificationData data;
      data.location = fixAt(1, 2);
      // The active flag differs from its default of false, so finding it true at the receiver
      // shows that the payload travelled along.
      data.technologyStatus = {static_cast<int32_t>(n), true};
      provider->publish(n, data, false);
    }
  });
  drain();
  // A fix reaches the client once at its strongest level (weaker passive
  // levels are filtered out), plus once as Leech, which is outside the level
  // order; every other notification once as itself.
  for (Notification n : all) {
    // Spectator and Bystander are published directly too, yet stay at 0: this client also holds a
    // Location registration, which is stronger, so the weaker levels are withheld from it. Fine
    // and Coarse stay at 0 because registering for them yields Location notifications.
    int expected = 1;
    if (n == kNotificationLocationFine || n == kNotificationLocationCoarse || n == kNotificationLocationSpectator ||
        n == kNotificationLocationBystander) {
      expected = 0;
    }
    if (n == kNotificationLocationLeech) expected = 2;  // the fan-out of Location and its own publication
    EXPECT_EQ(l->count(n), expected) << toString(n);
  }
  for (const Received& r : l->received) {
    if (r.notification == kNotificationTechnologyStatus) {
      EXPECT_TRUE(r.data.technologyStatus.active);
    }
  }
}

// A single published Location must serve several passive levels. The order tested is Location,
// then Spectator, then Bystander; Leech gets its own copy, and Unfiltered gets nothing from a
// Location fix.
TEST_F(GXLocationProviderTest, EachClientReceivesAFixOnceAtItsStrongestLevel) {
  Listener* both = listen({kNotificationLocation, kNotificationLocationBystander});
  Listener* spectator = listen({kNotificationLocationSpectator, kNotificationLocationBystander});
  Listener* fine = listen({kNotificationLocationFine});
  Listener* coarseAndSpectator = listen({kNotificationLocationCoarse, kNotificationLocationSpectator});
  Listener* leech = listen({kNotificationLocationLeech});
  Listener* unfiltered = listen({kNotificationLocationUnfiltered});
  run([&] { provider->publishFix(fixAt(48.85, 2.35)); });
  drain();

  // The size is asserted, not merely expected, because the lines after it index element 0. An
  // extra copy at a weaker level would make it 2.
  ASSERT_EQ(both->received.size(), 1u);
  EXPECT_EQ(both->received[0].notification, kNotificationLocation);
  EXPECT_DOUBLE_EQ(both->received[0].data.location.coordinate.latitude, 48.85);
  ASSERT_EQ(spectator->received.size(), 1u);
  EXPECT_EQ(spectator->received[0].notification, kNotificationLocationSpectator);
  // Fine and coarse registrations are kept as Location registrations.
  ASSERT_EQ(fine->received.size(), 1u);
  EXPECT_EQ(fine->received[0].notification, kNotificationLocation);
  ASSERT_EQ(coarseAndSpectator->received.size(), 1u);
  EXPECT_EQ(coarseAndSpectator->received[0].notification, kNotificationLocation);
  EXPECT_EQ(leech->count(kNotificationLocationLeech), 1);
  EXPECT_TRUE(unfiltered->received.empty());

  // Unregistering Fine removes the Location registration it made.
  run([&] { fine->client->unregisterForNotification(kNotificationLocationFine); });
  drain();
  run([&] { provider->publishFix(fixAt(48.86, 2.35)); });
  drain();
  EXPECT_EQ(fine->received.size(), 1u);
  // The second fix reaching this client proves that it was published, so the unchanged count for
  // the other client comes from its unregistering.
  EXPECT_EQ(both->received.size(), 2u);
}

TEST_F(GXLocationProviderTest, LocationUnavailableIsSentOnceUntilALiveFix) {
  Listener* l = listen({kNotificationLocation, kNotificationLocationUnavailable});
  // Called both through run and from inside other run blocks, so it does not enter the silo
  // itself.
  auto unavailable = [&] { provider->publish(kNotificationLocationUnavailable, NotificationData(), false); };
  run(unavailable);
  run(unavailable);
  drain();
  // Two publications, one delivery: the first sets the sent flag and the second is held back by
  // it.
  EXPECT_EQ(l->count(kNotificationLocationUnavailable), 1);
  run([&] { EXPECT_TRUE(provider->isLocationUnavailableSent()); });

  // A fix without a lifespan is not live: the next unavailable is still held back.
  run([&] {
    GXClientLocation fix = fixAt(10, 10);
    fix.lifespan = -1;
    provider->publishFix(fix);
    unavailable();
  });
  drain();
  EXPECT_EQ(l->count(kNotificationLocationUnavailable), 1);
  EXPECT_EQ(l->count(kNotificationLocation), 1);

  // A live fix re-arms it, and the unavailable drops the stored fix.
  run([&] {
    GXClientLocation fix = fixAt(10, 10);
    fix.lifespan = 30;
    provider->publishFix(fix);
    // The flag is already clear when publishFix returns; no drain is needed for the bookkeeping,
    // only for delivery to clients.
    EXPECT_FALSE(provider->isLocationUnavailableSent());
    unavailable();
    GXClientLocation last;
    EXPECT_FALSE(provider->getLastLocation(last));
  });
  drain();
  EXPECT_EQ(l->count(kNotificationLocationUnavailable), 2);

  // Clearing the notification re-arms it too.
  run([&] {
    // The previous step left the sent flag set, so without this call the next unavailable would be
    // held back and the count would stay at 2.
    provider->clearNotification(kNotificationLocationUnavailable);
    unavailable();
  });
  drain();
  EXPECT_EQ(l->count(kNotificationLocationUnavailable), 3);
}

TEST_F(GXLocationProviderTest, SimulationLetsOnlyItsOwnSourceThrough) {
  Listener* l = listen({kNotificationLocation, kNotificationSimulation});
  run([&] {
    // The switch itself notifies clients, which is why a Simulation entry precedes the fix in the
    // received list.
    provider->setSimulationEnabled(true);
    EXPECT_TRUE(provider->isSimulationEnabled());
    provider->publishFix(fixAt(1, 1));           // real source: ignored
    provider->sendSimulatedLocation(fixAt(2, 2));
  });
  drain();
  // Three things were attempted and two arrive: the switch and the simulated fix at latitude 2.
  // The real fix at latitude 1 is dropped, not queued for later.
  ASSERT_EQ(l->received.size(), 2u);
  EXPECT_EQ(l->received[0].notification, kNotificationSimulation);
  EXPECT_TRUE(l->received[0].data.active);
  EXPECT_EQ(l->received[1].notification, kNotificationLocation);
  EXPECT_DOUBLE_EQ(l->received[1].data.location.coordinate.latitude, 2);

  l->received.clear();
  run([&] {
    provider->setSimulationEnabled(false);
    provider->sendSimulatedLocation(fixAt(3, 3));  // simulator: ignored now
    provider->publishFix(fixAt(4, 4));
  });
  drain();
  // The roles are now reversed: the simulated fix at latitude 3 is dropped and the real one at
  // latitude 4 arrives, after the notification that simulation is off.
  ASSERT_EQ(l->received.size(), 2u);
  EXPECT_EQ(l->received[0].notification, kNotificationSimulation);
  EXPECT_FALSE(l->received[0].data.active);
  EXPECT_DOUBLE_EQ(l->received[1].data.location.coordinate.latitude, 4);
}

TEST_F(GXLocationProviderTest, RestoredFixesAreRestampedWithinTheirLifespan) {
  run([&] {
    // Read once, so every expected value shares one base. The provider reads the clock again
    // later, hence the tolerance of 0.5 in the comparisons below.
    const double now = GXCommonGetCurrentReferenceTime();
    // Age 10 with lifespan 30 leaves 20, stamped now. Age 10 with lifespan 5 ran out at now - 10 +
    // 5, so the stamp is now - 5 with 0 left. An age of -10 counts as 10, again leaving 20. An age
    // of -3600 counts as 3600, so the expiry is now - 3600 + 30, or now - 3570.
    struct Case {
      double age, lifespan, timestamp, expectedLifespan;  // expected timestamp relative to now
    } cases[] = {
        {10, 30, 0, 20},    // still current: now, with what is left
        {10, 5, -5, 0},     // expired: at its expiry, no lifespan left
        {10, -1, 0, -1},    // no expiry known: now
        // Stamped ahead of the clock, which was set back since it was kept:
        // as old as it is ahead, never current for longer than its lifespan.
        {-10, 30, 0, 20},
        {-3600, 30, -3570, 0},
    };
    for (const Case& c : cases) {
      GXClientLocation fix = fixAt(20, 20);
      fix.timestamp = now - c.age;
      fix.lifespan = c.lifespan;
      provider->storeLastLocation(fix);
      // One stored fix answers for all three notifications, and each answer is re-stamped in the
      // same way.
      for (Notification n : {kNotificationLocation, kNotificationLocationSpectator, kNotificationLocationUnfiltered}) {
        NotificationData data;
        ASSERT_TRUE(provider->getNotification(n, data));
        EXPECT_NEAR(data.location.timestamp, now + c.timestamp, 0.5) << c.lifespan;
        EXPECT_NEAR(data.location.lifespan, c.expectedLifespan, 0.5) << c.lifespan;
      }
      // The stored data itself keeps its stamp.
      provider->setRestampOnRestore(false);
      // With re-stamping off, the exact original stamp comes back. The earlier reads therefore
      // changed only the copies they returned.
      NotificationData raw;
      ASSERT_TRUE(provider->getNotification(kNotificationLocation, raw));
      EXPECT_DOUBLE_EQ(raw.location.timestamp, now - c.age);
      // Switched back on, or the next row would be compared against raw stamps.
      provider->setRestampOnRestore(true);
    }
    provider->clearLastLocation();
    GXClientLocation last;
    EXPECT_FALSE(provider->getLastLocation(last));
  });
}

TEST_F(GXLocationProviderTest, RegistrationInfoUpdatesAndTheMinimumOperatingMode) {
  RegInfo twenty;
  twenty.operatingMode = 20;
  twenty.desiredAccuracy = 100;
  listen({kNotificationLocation}, twenty);
  listen({kNotificationLocation}, twenty);
  run([&] {
    // The minimum over the registered clients: both asked for 20.
    EXPECT_EQ(provider->getMinimumOperatingMode(kNotificationLocation), 20);
    EXPECT_EQ(provider->getMinimumOperatingMode(kNotificationLocationLeech), 0);  // no clients
    RegInfo zero;
    // Changes one of the two registrations to the default mode 0, so the minimum of 20 and 0
    // becomes 0. The two calls further down fail because an update needs an existing registration:
    // client 2 has none for Leech, and there is no client 9.
    EXPECT_TRUE(provider->updateRegistrationInfoForClient(2, kNotificationLocation, zero));
    EXPECT_EQ(provider->getMinimumOperatingMode(kNotificationLocation), 0);
    EXPECT_FALSE(provider->updateRegistrationInfoForClient(2, kNotificationLocationLeech, zero));
    EXPECT_FALSE(provider->updateRegistrationInfoForClient(9, kNotificationLocation, zero));
  });
}

// Covers the three states a name can have in the setting: false, true and absent. An absent name
// leaves the provider enabled.
TEST_F(GXLocationProviderTest, TheSettingDisablesOneProviderByName) {
  GXNameValuePair providers;
  providers.set("wifi", false);
  providers.set("skyhook", true);
  ASSERT_TRUE(GXDaemonSettings::instance()->set("LocationProviders", providers));
  std::unique_ptr<GXTestLocationProvider> wifi, skyhook, nmea;
  Listener received;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  run([&] {
    wifi = std::make_unique<GXTestLocationProvider>("wifi", silo);
    skyhook = std::make_unique<GXTestLocationProvider>("skyhook", silo);
    nmea = std::make_unique<GXTestLocationProvider>("nmea", silo);
    EXPECT_FALSE(wifi->isEnabled());
    EXPECT_TRUE(skyhook->isEnabled());
    EXPECT_TRUE(nmea->isEnabled());
    EXPECT_FALSE(nmea->checkEnable("nmea"));  // absent: not decided
    // The result says whether the setting names the provider, not whether it is enabled: this is
    // true although wifi is switched off.
    EXPECT_TRUE(wifi->checkEnable("wifi"));
    client = GXLocationProvider_Type::Client::create(&Listener::onNotification, &received, silo, wifi.get());
    client->registerForNotification(kNotificationLocation);
    client->registerForNotification(kNotificationXtraFileAvailable);
  });
  drain();
  run([&] {
    // Dropped because the provider is disabled. The file notification that follows still gets
    // through, so disabling stops fixes but not every notification.
    wifi->publishFix(fixAt(5, 5));
    NotificationData xtra;
    xtra.xtraFileAvailable.path = "/tmp/xtra.bin";
    wifi->publish(kNotificationXtraFileAvailable, xtra);
  });
  drain();
  ASSERT_EQ(received.received.size(), 1u);
  EXPECT_EQ(received.received[0].notification, kNotificationXtraFileAvailable);
  EXPECT_EQ(received.received[0].data.xtraFileAvailable.path, "/tmp/xtra.bin");
  // The client was created with a raw pointer to the wifi provider, so it is released before that
  // provider, all inside their silo.
  run([&] {
    client.reset();
    wifi.reset();
    skyhook.reset();
    nmea.reset();
  });
  // The settings object is shared by the whole process; a leftover entry would disable a provider
  // named wifi in later tests.
  GXDaemonSettings::instance()->remove("LocationProviders", -1);
}

TEST(GXLocationProviderTypeTest, NotificationTexts) {
  EXPECT_STREQ(toString(kNotificationLocation), "Location");
  EXPECT_STREQ(toString(kNotificationLocationUnavailable), "LocationUnavailable");
  EXPECT_STREQ(toString(kNotificationWifiLocationBatched), "WifiLocationBatched");
  EXPECT_STREQ(toString(kNotificationXtraFileAvailable), "XtraFileAvailable");
  GXLogCapture log;
  // The last valid value is 24, so 25 is the first one past the end and -1 the first one below.
  // The enum has a fixed underlying type of int32_t, so both casts are well defined.
  EXPECT_THROW(toString(static_cast<Notification>(25)), std::logic_error);
  EXPECT_THROW(toString(static_cast<Notification>(-1)), std::logic_error);
  EXPECT_THAT(log.text(), HasSubstr("Invalid GXLocationProvider notification."));
}

// Pins the initial values that are not plain zero. Code that fills in only some members relies on
// them to mark the rest as not given.
TEST(GXLocationProviderTypeTest, EmptyPayloadAndRegistration) {
  NotificationData data;
  EXPECT_EQ(data.location.suitability, 0xFFFF);
  EXPECT_EQ(data.location.floor, 0x7FFFFFFF);
  EXPECT_EQ(data.locationPrivate.matchQuality, 1);
  EXPECT_TRUE(data.locationPrivate.isFitnessMatch);
  EXPECT_EQ(data.batchedLocations, nullptr);
  EXPECT_EQ(data.vehicleSpeed.speed, -1);
  RegInfo info;
  EXPECT_EQ(info.desiredAccuracy, -1);
  EXPECT_EQ(info.referenceLocation.horizontalAccuracy, -1);
  EXPECT_EQ(info.operatingMode, 0);
}

TEST(GXLocationProviderVendedTest, ClientsInOtherSilosGoThroughTheAdapter) {
  // A silo separate from the provider's, so requests and notifications have to cross between the
  // two.
  auto listenerSilo = GXDispatchSilo::create("GXLocationProviderListenerSilo");
  Listener listener;
  std::unique_ptr<GXTestLocationProvider_Type::Client> client;
  RegInfo twenty;
  twenty.operatingMode = 20;
  listenerSilo->sync([&] {
    client = GXTestLocationProvider_Type::Client::create(&Listener::onNotification, &listener, listenerSilo);
    client->registerForNotification(kNotificationLocation, twenty);
  });
  auto providerSilo = GXTestLocationProviderAdapter::getSilo();
  // A request travels from the listener's silo to the provider's, and a notification travels back.
  // Alternating between them three times lets such round trips finish before the test checks the
  // outcome.
  auto settle = [&] {
    for (int i = 0; i < 3; ++i) {
      providerSilo->sync([] {});
      listenerSilo->sync([] {});
    }
  };
  settle();
  GXTestLocationProvider* provider = nullptr;
  providerSilo->sync([&] {
    provider = GXTestLocationProviderAdapter::instance();
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->getMinimumOperatingMode(kNotificationLocation), 20);
  });
  // Repeated outside the lambda because a failed ASSERT inside one returns only from the lambda;
  // without this the test would go on with a null pointer.
  ASSERT_NE(provider, nullptr);

  listenerSilo->sync([&] {
    // Replaces the stored registration as a whole: the mode goes from 20 to the default 0, which
    // the provider reports as its new minimum.
    client->updateRegistrationInfo(kNotificationLocation, RegInfo());
    client->setSimulationEnabled(true);
  });
  settle();
  providerSilo->sync([&] {
    EXPECT_EQ(provider->getMinimumOperatingMode(kNotificationLocation), 0);
    EXPECT_TRUE(provider->isSimulationEnabled());
    provider->sendSimulatedLocation(fixAt(30, 30));
  });
  settle();
  listenerSilo->sync([&] {
    // Exactly one entry, the fix: the change of simulation state was announced as well, but this
    // client registered only for Location.
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_DOUBLE_EQ(listener.received[0].data.location.coordinate.latitude, 30);
    client.reset();
  });
  // Lets work that the reset may have queued in either silo run while listener and the silos still
  // exist.
  settle();
}

}  // namespace

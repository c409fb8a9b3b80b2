// Bundle and service location providers over the location client library,
// against a stand-in for the daemon's registration channel: what the
// provider asks the library for, and what it republishes.
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXBundleLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/locationclient/LocationClient.h"
#include "platform/locationclient/testing/StandInDaemon.h"
#include "platform/paths/Paths.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Namespace-scope initialisers run before main, so the environment exists before the first test
// starts. The pointer itself is never read, hence maybe_unused; the same holds for kTemporaryRoot
// below.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using plat::Value;
using plat::ValueRef;
using LP = GXLocationProvider_Type::Notification;
using Request = GXBundleLocationProvider::Request;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr const char* kService = "com.zarvo.geofixd.bundle-provider-test";

// What one subscriber of the provider received, in order.
struct Received {
  // Callbacks append in the owner's silo while the test body reads from its own thread, so every
  // access to the vectors goes through this mutex.
  std::mutex mutex;
  std::vector<LP> notifications;
  // The fixture's callback pushes to all three vectors under one lock, so index i describes the
  // same notification in each. The in-process test fills only notifications.
  std::vector<int32_t> batchCounts;  // per notification, 0 without a batch
  std::vector<double> latitudes;     // per notification
  // Returns a copy and clears nothing, despite its name. Repeated polls therefore see the whole
  // history, and size() == 1 means one notification since the subscription, not since the last
  // call.
  std::vector<LP> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return notifications;
  }
};

// The provider that shows its library client, so that a test sees what the
// library has received while the provider's silo is busy.
class GXVisibleServiceLocationProvider : public GXServiceLocationProvider {
 public:
  using GXServiceLocationProvider::GXServiceLocationProvider;
  // Call it in the provider's silo, as it reads a member of the provider. The returned shared
  // pointer can then be used from the test thread while that silo is blocked.
  std::shared_ptr<plat::locationclient::Client> libraryClient() const { return fLocationClient; }
};

class BundleProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the provider is made, because the provider registers with the daemon without
    // waiting for a subscriber. daemon_ is a fixture member and so already exists here.
    GXBundleLocationProvider::setServiceNameForTesting(kService);
    std::filesystem::create_directories(GXServiceLocationProvider::bundlePathFromServiceName("TimeZone"));
    // The provider is made in its own silo. sync blocks, so provider_ is set by the time a test
    // body runs.
    silo_->sync([&] { provider_ = std::make_unique<GXVisibleServiceLocationProvider>("TimeZone", silo_); });
  }
  void TearDown() override {
    // Clients go first, since they are attached to the provider by raw pointer. Both steps may run
    // again after a test has already done them: the loop finds nothing to pop and reset() on an
    // empty pointer does nothing.
    dropClients();
    destroy();
    // The name is static and would outlive the fixture, so it is put back for tests that use the
    // library's own channel.
    GXBundleLocationProvider::setServiceNameForTesting(plat::locationclient::kServiceName);
  }
  // Clients live in the owner's silo.
  void dropClients(size_t keep = 0) {
    // Removes from the back, so the `keep` oldest subscribers survive. With a coarse and then a
    // fine subscriber, dropClients(1) removes the fine one.
    clientSilo_->sync([&] {
      while (clients_.size() > keep) clients_.pop_back();
    });
  }
  void destroy() {
    silo_->sync([&] { provider_.reset(); });
  }

  // A subscriber of `notification` with `filter`, recording what it gets.
  std::shared_ptr<Received> subscribe(LP notification, double filter = -1, bool wifiBatchActive = false) {
    // Shared between the callback and the test, so the record stays readable after the client and
    // even the provider are gone.
    auto received = std::make_shared<Received>();
    clientSilo_->sync([&] {
      auto client = GXBundleLocationProvider_Type::Client::create(
          provider_.get(),
          [received](int32_t, const LP& n, const GXLocationProvider_Type::NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(received->mutex);
            received->notifications.push_back(n);
            // A notification without a batch is recorded as 0, which keeps this vector in step
            // with the other two.
            received->batchCounts.push_back(d.batchedLocations ? d.batchedLocations->count() : 0);
            received->latitudes.push_back(d.location.coordinate.latitude);
          },
          nullptr, clientSilo_);
      GXLocationProvider_Type::RegInfo info;
      info.distanceFilter = filter;
      info.wifiBatchActive = wifiBatchActive;
      // The registration travels to the provider's silo as a message, so the library request may
      // not have changed yet when subscribe returns. Tests poll for the request instead of reading
      // it once.
      client->registerForNotification(notification, info);
      clients_.push_back(std::move(client));
    });
    return received;
  }

  std::optional<Request> locationRequest() {
    std::optional<Request> out;
    // Copies the value out inside the silo, where the provider changes it; a reference kept beyond
    // the sync could be read during a change.
    silo_->sync([&] { out = provider_->locationRequest(); });
    return out;
  }
  // A stopped request (no value) counts as not yet reached. Exact comparison of the filter works
  // because the expected whole numbers are passed through, not computed.
  bool locationRequestBecomes(int32_t accuracy, double filter) {
    return plat::testing::eventually([&] {
      std::optional<Request> r = locationRequest();
      return r && r->accuracy == accuracy && r->distanceFilter == filter;
    });
  }

  // Builds a message with one record. The timestamp is taken at the call and the lifespan is 60
  // seconds, so the fix is current when it is sent. LocationCount has to agree with the records in
  // the bytes: here one record, 136 bytes.
  static ValueRef fixes(double latitude = 37.3318) {
    GXClientLocation fix;
    fix.coordinate = {latitude, -122.0312};
    fix.horizontalAccuracy = 65;
    fix.timestamp = GXCommonGetCurrentReferenceTime();
    fix.lifespan = 60;
    std::vector<uint8_t> bytes = GXClientLocationsToBytes(&fix, 1);
    return Value::dictionary({{"Locations", Value::data(bytes)}, {"LocationCount", Value::int64(1)}});
  }

  plat::locationclient::testing::StandInDaemon daemon_{kService};
  // Must stay above clientSilo_, whose initialiser copies it. Both names then mean one silo, so
  // clients and provider run in the same one.
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("BundleProviderTestSilo");
  // The owner's silo: clients attach to a provider object only there.
  std::shared_ptr<GXSilo> clientSilo_ = silo_;
  std::unique_ptr<GXBundleLocationProvider> provider_;
  std::vector<std::unique_ptr<GXBundleLocationProvider_Type::Client>> clients_;
};

TEST_F(BundleProviderTest, ServiceProviderRegistersUnderItsBundleInTheLocationBundlesFolder) {
  EXPECT_EQ(GXServiceLocationProvider::bundlePathFromServiceName("TimeZone"),
            plat::paths::map("/System/Library/LocationBundles/TimeZone.bundle"));
  // No subscriber exists in this test, so the registration comes from making the provider alone.
  std::vector<ValueRef> registration = daemon_.received("kGXConnectionMessageRegistration", 1);
  ASSERT_EQ(registration.size(), 1u);
  EXPECT_EQ(registration[0]->entry("kGXConnectionMessageBundlePathKey")->str(),
            GXServiceLocationProvider::bundlePathFromServiceName("TimeZone"));
  // The provider was given only a bundle path, so the identifier entry must be missing, not
  // present and empty.
  EXPECT_FALSE(registration[0]->entry("kGXConnectionMessageBundleIdentifierKey"));
  // Map correction is switched off for the provider's client.
  std::vector<ValueRef> correction = daemon_.received("kGXConnectionMessageAllowsMapCorrection", 1);
  ASSERT_EQ(correction.size(), 1u);
  EXPECT_FALSE(correction[0]->entry("kGXConnectionMessageAllowsMapCorrectionKey")->boolValue());
}

TEST_F(BundleProviderTest, FinestLevelAndSmallestFilterDecideTheRequest) {
  subscribe(GXLocationProvider_Type::kNotificationLocationCoarse, 500);
  EXPECT_TRUE(locationRequestBecomes(3000, 500));
  // Both levels are now registered. The finer one sets the accuracy, 100 instead of 3000, and the
  // filter is the smaller of 500 and 100. The two equal numbers in the next check are separate
  // values.
  subscribe(GXLocationProvider_Type::kNotificationLocationFine, 100);
  EXPECT_TRUE(locationRequestBecomes(100, 100));
  dropClients(1);  // the fine subscriber leaves
  EXPECT_TRUE(locationRequestBecomes(3000, 500));
  dropClients();
  // With the last client gone the request has no value at all, which is how the provider shows
  // that it is stopped.
  EXPECT_TRUE(plat::testing::eventually([&] { return !locationRequest(); }));
  // The daemon was asked the same, in order: 3000/500, 100/100, 3000/500, stop.
  std::vector<ValueRef> requests = daemon_.received("kGXConnectionMessageLocation", 4);
  // Stops the test before requests[1] and back() are read from a list that is too short.
  ASSERT_GE(requests.size(), 4u);
  double accuracy = 0;
  ASSERT_TRUE(requests[1]->entry("kGXConnectionMessageDesiredAccuracyKey")->numberAs(accuracy));
  EXPECT_EQ(accuracy, 100);
  EXPECT_FALSE(requests.back()->entry("kGXConnectionMessageSubscribeKey")->boolValue());
}

TEST_F(BundleProviderTest, SpectatorsAreServedAsBystandersWithAWarning) {
  // Has to exist before the subscription, because the warning is logged while the registration is
  // being handled.
  GXLogCapture log;
  subscribe(GXLocationProvider_Type::kNotificationLocationSpectator, 50);
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::optional<Request> r;
    silo_->sync([&] { r = provider_->bystanderRequest(); });
    // The accuracy is the bystander code, although a spectator subscribed; the subscriber's own
    // filter of 50 is carried over unchanged.
    return r && r->accuracy == 0x7FFFFFFE && r->distanceFilter == 50;
  }));
  EXPECT_THAT(log.text(), HasSubstr("BLP: GXBundleLocationProvider does not support spectators"));
}

TEST_F(BundleProviderTest, WifiBatchesComeFromTheirOwnClientAsBatchedLocations) {
  std::shared_ptr<Received> received = subscribe(GXLocationProvider_Type::kNotificationWifiLocationBatched, 25, true);
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::optional<Request> r;
    silo_->sync([&] { r = provider_->wifiBatchRequest(); });
    return r && r->accuracy == 0x7FFFFFFC && r->distanceFilter == 25;
  }));
  // Both clients are connected once both have asked (the location client stops).
  daemon_.received("kGXConnectionMessageLocation", 2);
  GXClientLocation fix;
  fix.coordinate = {37.3318, -122.0312};
  fix.horizontalAccuracy = 65;
  fix.timestamp = GXCommonGetCurrentReferenceTime();
  fix.lifespan = 60;
  // The records differ in latitude, and both go out in one message. The provider must publish them
  // as a single notification with a batch of two, not as two notifications.
  GXClientLocation two[2] = {fix, fix};
  two[1].coordinate.latitude = 37.4;
  daemon_.send("kGXConnectionMessageLocation",
               Value::dictionary({{"Locations", Value::data(GXClientLocationsToBytes(two, 2))},
                                  {"LocationCount", Value::int64(2)}}));
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::vector<LP> got = received->take();
    return got.size() == 1 && got[0] == GXLocationProvider_Type::kNotificationWifiLocationBatched;
  }));
  // Taken only after the last take(), which locks the same mutex; std::mutex is not recursive, so
  // calling take() while holding it would deadlock.
  std::lock_guard<std::mutex> lock(received->mutex);
  EXPECT_EQ(received->batchCounts, std::vector<int32_t>{2});
}

TEST_F(BundleProviderTest, FixesAreRepublishedAndADenialClearsThemBeforeTheAuthorizationChange) {
  std::shared_ptr<Received> received = subscribe(GXLocationProvider_Type::kNotificationLocation);
  // A plain Location subscriber without a filter gives accuracy -1 and the default filter of -1.
  ASSERT_TRUE(locationRequestBecomes(-1, -1));
  ASSERT_EQ(daemon_.received("kGXConnectionMessageLocation", 1).size(), 1u);  // connected
  daemon_.send("kGXConnectionMessageLocation", fixes());
  ASSERT_TRUE(plat::testing::eventually([&] { return received->take().size() == 1; }));
  GXClientLocation stored;
  bool has = false;
  silo_->sync([&] { has = provider_->retrieveLocation(stored); });
  EXPECT_TRUE(has);
  EXPECT_DOUBLE_EQ(stored.coordinate.latitude, 37.3318);

  // One subscriber of both, to see their order.
  std::shared_ptr<Received> all = subscribe(GXLocationProvider_Type::kNotificationLocationUnavailable);
  // clients_.back() is the client that subscribe has just made. Adding the second registration to
  // it sends both notifications through one callback into one list, so their relative order can be
  // compared.
  clientSilo_->sync([&] {
    clients_.back()->registerForNotification(GXLocationProvider_Type::kNotificationServiceAuthorization);
  });
  daemon_.send("kGXConnectionMessageAuthorizationStatus",
               Value::dictionary({{"kGXConnectionMessageStatusKey", Value::int64(2)}}));
  // Waits for two or more, while the next check demands exactly these two in this order. An extra
  // notification that has arrived by then fails the test.
  ASSERT_TRUE(plat::testing::eventually([&] { return all->take().size() >= 2; }));
  EXPECT_THAT(all->take(), ElementsAre(GXLocationProvider_Type::kNotificationLocationUnavailable,
                                       GXLocationProvider_Type::kNotificationServiceAuthorization));
  // The denial must also remove the stored fix, so that a later caller cannot still obtain the
  // location published before it.
  silo_->sync([&] {
    GXClientLocation last;
    EXPECT_FALSE(provider_->getLastLocation(last));
  });
}

// Two fixes the library receives before the provider's silo gets to the
// first event: each event republishes its own fix, in order, not the newest
// one twice.
TEST_F(BundleProviderTest, EachLocationEventRepublishesItsOwnFix) {
  std::shared_ptr<Received> received = subscribe(GXLocationProvider_Type::kNotificationLocation);
  ASSERT_TRUE(locationRequestBecomes(-1, -1));
  ASSERT_EQ(daemon_.received("kGXConnectionMessageLocation", 1).size(), 1u);  // connected
  std::shared_ptr<plat::locationclient::Client> library;
  // Fetched before the silo is blocked, since a sync to it afterwards would wait for the release.
  // The cast holds because SetUp makes exactly this type.
  silo_->sync([&] { library = static_cast<GXVisibleServiceLocationProvider*>(provider_.get())->libraryClient(); });
  ASSERT_TRUE(library);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Occupies the silo until release is set, so events queue up behind this task while the library
  // goes on receiving. A shared_future is used because the task has to be copyable, which a plain
  // future is not.
  silo_->async([released] { released.wait(); });
  daemon_.send("kGXConnectionMessageLocation", fixes(37.1));
  daemon_.send("kGXConnectionMessageLocation", fixes(37.2));
  // The outcome is stored, not asserted on the spot, so that the silo is released before a failure
  // can end the test. The condition asks the library client directly and never enters the blocked
  // silo.
  const bool bothInLibrary = plat::testing::eventually([&] {
    std::vector<uint8_t> bytes;
    std::vector<GXClientLocation> records;
    return library->lastLocation(bytes) && GXClientLocationsFromBytes(bytes.data(), bytes.size(), records) &&
           !records.empty() && records.back().coordinate.latitude == 37.2;
  });
  release.set_value();
  ASSERT_TRUE(bothInLibrary);
  ASSERT_TRUE(plat::testing::eventually([&] { return received->take().size() == 2; }));
  std::lock_guard<std::mutex> lock(received->mutex);
  // If each event read the library's newest fix when it was handled, both entries would be 37.2.
  EXPECT_EQ(received->latitudes, (std::vector<double>{37.1, 37.2}));
}

TEST_F(BundleProviderTest, EventsAfterDestructionHaveNoEffect) {
  std::shared_ptr<Received> received = subscribe(GXLocationProvider_Type::kNotificationLocation);
  ASSERT_TRUE(locationRequestBecomes(-1, -1));
  ASSERT_EQ(daemon_.received("kGXConnectionMessageLocation", 1).size(), 1u);  // connected
  dropClients();
  destroy();
  daemon_.send("kGXConnectionMessageLocation", fixes());
  daemon_.send("kGXConnectionMessageAuthorizationStatus",
               Value::dictionary({{"kGXConnectionMessageStatusKey", Value::int64(2)}}));
  // A negative check: it polls for the full 300 milliseconds when it passes and ends early only if
  // a notification arrives.
  EXPECT_FALSE(plat::testing::eventually([&] { return !received->take().empty(); }, std::chrono::milliseconds(300)));
}

// The provider against the daemon's own client manager and its channel: the
// "TimeZone" bundle (a system service by its Info.plist) registers as the
// daemon, hears its authorization, and once its session is authorized a fix
// the session delivers comes back republished.
TEST(ServiceLocationProviderInProcess, TimeZoneBundleGetsTheFixesOfItsSession) {
  // A process-wide switch, set before the provider registers and cleared at the end of the test.
  GXDaemonClientAuthorization::setThisProcessIsTheDaemon(true);
  const std::string bundle = GXServiceLocationProvider::bundlePathFromServiceName("TimeZone");
  std::filesystem::create_directories(bundle);
  ASSERT_TRUE(GXTestWritePlist("/System/Library/LocationBundles/TimeZone.bundle/Info.plist",
                               Value::dictionary({{"GXSystemService", Value::boolean(true)}})));
  // Location services on: while they are off every client is told "denied"
  // (2) whatever its own verdict.
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(true),
                                    "mobile"));
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
  std::shared_ptr<GXSilo> managerSilo = GXClientManagerAdapter::getSilo();
  GXClientManager* manager = nullptr;
  managerSilo->sync([&] { manager = GXClientManager::instanceForSilo(managerSilo); });
  ASSERT_NE(manager, nullptr);
  managerSilo->sync([&] { manager->checkLocationServicesEnabledState(); });

  // The provider gets a silo apart from the manager's. Its traffic with the session goes through
  // the library, and neither silo's work has to run inside the other's.
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("ServiceProviderOwnerSilo");
  std::unique_ptr<GXServiceLocationProvider> provider;
  std::unique_ptr<GXBundleLocationProvider_Type::Client> client;
  auto received = std::make_shared<Received>();
  silo->sync([&] {
    provider = std::make_unique<GXServiceLocationProvider>("TimeZone", silo);
    client = GXBundleLocationProvider_Type::Client::create(
        provider.get(),
        [received](int32_t, const LP& n, const GXLocationProvider_Type::NotificationData&, void*) {
          std::lock_guard<std::mutex> lock(received->mutex);
          received->notifications.push_back(n);
        },
        nullptr, silo);
    GXLocationProvider_Type::RegInfo info;
    info.distanceFilter = 500;
    client->registerForNotification(GXLocationProvider_Type::kNotificationLocationCoarse, info);
    client->registerForNotification(GXLocationProvider_Type::kNotificationServiceAuthorization);
  });
  // Its session: registered under the bundle and subscribed to locations.
  GXDaemonClient* session = nullptr;
  // The session appears some time after the provider is made. Each attempt clears the pointer
  // first, so a match from an earlier pass is not kept. The manager's mutex is held while its
  // client table is walked.
  ASSERT_TRUE(plat::testing::eventually([&] {
    managerSilo->sync([&] {
      GXMutexGuard guard(manager->mutex());
      session = nullptr;
      for (const auto& [connection, s] : manager->clients()) {
        // The bundle path alone is not enough: the session must also be subscribed to locations,
        // or the fix delivered further down could come before the subscription.
        if (s->getClientName().bundlePath == bundle && s->isSubscribed("kGXConnectionMessageLocation")) session = s.get();
      }
    });
    return session != nullptr;
  }));
  // The status the session announces at the registration is not waited for
  // as a publication: it can reach the provider before the subscriber's own
  // registrations, which travel to the provider's silo as messages, and a
  // ServiceAuthorization publication is not kept for later subscribers.
  // Nobody decided for the bundle yet: a verdict for the session lets its fixes out.
  managerSilo->sync([&] {
    GXMutexGuard guard(manager->mutex());
    // Run in the manager's silo with its mutex held, like the other accesses to the session. The
    // raw pointer does not own the session, which stays in the manager's table.
    session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
  });
  // The provider's location client hears the verdict as "authorized".
  EXPECT_TRUE(plat::testing::eventually([&] {
    int32_t status = 0;
    silo->sync([&] { status = provider->authorizationStatus(); });
    return status == 3;
  }));

  // A fix the session delivers reaches the provider's subscriber.
  managerSilo->sync([&] {
    GXMutexGuard guard(manager->mutex());
    GXLocationProvider_Type::NotificationData data;
    data.location.coordinate = {37.3318, -122.0312};
    data.location.horizontalAccuracy = 65;
    data.location.timestamp = GXCommonGetCurrentReferenceTime();
    data.location.lifespan = 60;
    // Hands the fix straight to the session, so no real location source is needed. From there it
    // passes through the library to the provider and then to the subscriber.
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationCoarse, data);
  });
  EXPECT_TRUE(plat::testing::eventually([&] {
    // Either level is accepted as the republished fix. Authorization notifications may be in the
    // same list, so the loop searches it and does not look at a fixed position.
    for (LP n : received->take())
      if (n == GXLocationProvider_Type::kNotificationLocationCoarse || n == GXLocationProvider_Type::kNotificationLocation)
        return true;
    return false;
  }));
  silo->sync([&] {
    GXClientLocation last;
    EXPECT_TRUE(provider->retrieveLocation(last));
    EXPECT_DOUBLE_EQ(last.coordinate.latitude, 37.3318);
    // The client is released before the provider it is attached to, and both in the silo that owns
    // them.
    client.reset();
    provider.reset();
  });
  GXDaemonClientAuthorization::setThisProcessIsTheDaemon(false);
}

}  // namespace

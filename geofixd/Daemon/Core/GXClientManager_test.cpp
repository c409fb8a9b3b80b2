// The client registry's authorization rules on a real "clients" store under a
// temporary root, with real bundles, a real entitlement registry and the
// vended authorization cache.
#include "geofixd/Daemon/Core/GXClientManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXAccuracyReduction.h"
#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiTileQueryLogic.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiTileFixture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/device/DeviceInfo.h"
#include "platform/alert/Alert.h"
#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using GXClientManager_Type::Name;
using plat::Value;
using plat::ValueRef;

// The daemon settings, the bundle cache and the store paths are per process:
// one root for the run, and fresh bundle names per test.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

void writePlist(const std::string& path, const ValueRef& value, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, plat::plist::Format::Xml, bytes));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::string makeBundle(const std::string& folder, const std::string& name, ValueRef info) {
  std::string path = folder + "/" + name;
  writePlist(path + "/Info.plist", info);
  return path;
}

void setLocationServices(bool on) {
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(on), "mobile"));
}

void grantPreauthorized(mode_t mode) {
  ValueRef grant = Value::dictionary(
      {{"UID", Value::int64(getuid())},
       {"Entitlements", Value::dictionary({{"com.zarvo.geofixd.preauthorized", Value::boolean(true)}})}});
  ValueRef grants = Value::array();
  grants->append(grant);
  writePlist(plat::paths::map("/etc/entitlements.plist"), Value::dictionary({{"Grants", grants}}), mode);
}

class ClientManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    // Appended, not "t" + ...: GCC 12 at -O3 reports a false -Wrestrict in that operator+.
    tag_ = "t";
    tag_ += std::to_string(++run);
    bundles_ = plat::paths::map("/System/Library/LocationBundles");
    std::filesystem::create_directories(bundles_);
    std::filesystem::remove(plat::paths::map("/etc/entitlements.plist"));
    setLocationServices(true);
  }
  void TearDown() override { destroy(); }

  void make() {
    destroy();
    silo_->sync([&] {
      manager_ = new GXClientManager(silo_);
      manager_->forgetAllClients();
      manager_->enumerateBundles();
    });
  }
  void destroy() {
    if (!manager_) return;
    silo_->sync([&] {
      delete manager_;
      manager_ = nullptr;
    });
  }
  template <class F>
  auto in(F f) {
    decltype(f()) out{};
    silo_->sync([&] { out = f(); });
    return out;
  }
  int32_t staticResult(const Name& n) { return in([&] { return int32_t(manager_->getClientStaticRegistrationResult(n)); }); }
  int32_t effective(const Name& n) { return in([&] { return int32_t(manager_->getClientEffectiveRegistrationResult(n)); }); }
  // What the authorization cache answers for the client, asked for no service.
  int32_t cached(const Name& n) {
    auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
    EXPECT_TRUE(cache);
    return cache ? cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                                  n.getClientKey(), uint64_t{0})
                 : -1;
  }
  void authorize(const Name& n, int32_t status) {
    silo_->sync([&] { manager_->setClientAuthorization(n, status, "com.example.settings"); });
  }
  void allow(const Name& n, uint32_t supported) {
    silo_->sync([&] { manager_->updateClientAllowableAuthorizationMask(n, supported); });
  }
  GXNameValuePair entry(const Name& n) { return in([&] { return manager_->copyEntry(n.getClientKey()); }); }
  long long integer(const Name& n, const char* key) {
    long long v = -1;
    entry(n).get(key, v, -1);
    return v;
  }

  static std::string selfExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
  // A client process end of the registration channel (this process).
  std::unique_ptr<GXConnectionClient> connect(bool watchdog = true) {
    auto client = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName, callerQueue_,
                                                       "kGXConnectionMessageRegistration");
    if (watchdog) client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
    return client;
  }
  size_t sessionCount() { return in([&] { return manager_->clients().size(); }); }
  // Sessions, alerts and notifications arrive from other threads and through
  // the main run loop: wait for the event itself.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = plat::testing::kEventuallyLimit) {
    return plat::testing::runMainUntil(done, limit);
  }
  bool waitForSessions(size_t n) { return waitFor([&] { return sessionCount() == n; }); }
  GXDaemonClient* session(size_t index) {
    return in([&] {
      auto it = manager_->clients().begin();
      std::advance(it, index);
      return it->second.get();
    });
  }
  int32_t sessionResult(size_t index) {
    GXDaemonClient* s = session(index);
    return in([&] { return s->getRegistrationResult(); });
  }
  // Counts the manager's publications, by notification.
  struct Listener {
    std::mutex mutex;
    std::vector<GXClientManager_Type::NotificationData> received[9];
    size_t count(int n) {
      std::lock_guard<std::mutex> guard(mutex);
      return received[n].size();
    }
    GXClientManager_Type::NotificationData last(int n) {
      std::lock_guard<std::mutex> guard(mutex);
      return received[n].empty() ? GXClientManager_Type::NotificationData() : received[n].back();
    }
  };
  std::unique_ptr<GXClientManager_Type::Client> listen(Listener& listener) {
    std::unique_ptr<GXClientManager_Type::Client> client;
    silo_->sync([&] {
      client = GXClientManager_Type::Client::create(
          [&listener](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
                      void*) {
            std::lock_guard<std::mutex> guard(listener.mutex);
            if (n >= 0 && n < 9) listener.received[n].push_back(d);
          },
          nullptr, silo_);
      for (int n : {0, 1, 2, 3, 4, 5, 6, 8}) client->registerForNotification(static_cast<GXClientManager_Type::Notification>(n));
    });
    return client;
  }
  void dropListener(std::unique_ptr<GXClientManager_Type::Client>& client) {
    silo_->sync([&] { client.reset(); });
  }
  uint64_t posts(const char* name) {
    auto record = plat::SystemNotificationCenter::shared().record(name);
    return record ? record->postCount : 0;
  }

  std::shared_ptr<plat::SerialQueue> callerQueue_ = plat::SerialQueue::create("test.client");
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXClientManagerTestSilo");
  GXClientManager* manager_ = nullptr;
  std::string tag_;
  std::string bundles_;
};

// Whether any client is authorized: an application or plain bundle allowed
// when in use or always counts; a denied one, or a system service (always
// allowed of itself), does not.
TEST_F(ClientManagerTest, AuthorizedClientsAreApplicationsOrBundlesAllowedByTheUser) {
  const std::string service = makeBundle(bundles_, tag_ + "AuthService.bundle",
                                         Value::dictionary({{"GXSystemService", Value::boolean(true)}}));
  const std::string plain = makeBundle(bundles_, tag_ + "AuthPlain.bundle", Value::dictionary());
  make();
  ASSERT_TRUE(entry(Name("", "", service)).hasKey("Registered"));
  EXPECT_FALSE(in([&] { return manager_->hasAuthorizedClients(); }));
  authorize(Name("", "", service), kGXClientAuthorizationStatusAuthorizedAlways);
  authorize(Name("", "com.example.refused." + tag_, ""), kGXClientAuthorizationStatusDenied);
  EXPECT_FALSE(in([&] { return manager_->hasAuthorizedClients(); }));
  const struct {
    const char* what;
    Name name;
    int32_t status;
  } cases[] = {
      {"application when in use", Name("", "com.example.inuse." + tag_, ""),
       kGXClientAuthorizationStatusAuthorizedWhenInUse},
      {"application always", Name("", "com.example.always." + tag_, ""), kGXClientAuthorizationStatusAuthorizedAlways},
      {"plain bundle always", Name("", "", plain), kGXClientAuthorizationStatusAuthorizedAlways},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    authorize(c.name, c.status);
    EXPECT_TRUE(in([&] { return manager_->hasAuthorizedClients(); }));
    authorize(c.name, kGXClientAuthorizationStatusDenied);
    EXPECT_FALSE(in([&] { return manager_->hasAuthorizedClients(); }));
  }
}

TEST_F(ClientManagerTest, RegistrationResultsFollowStoreBundlesAndLocationServices) {
  const std::string service = makeBundle(bundles_, tag_ + "Service.bundle",
                                         Value::dictionary({{"GXSystemService", Value::boolean(true)}}));
  ValueRef caps = Value::array();
  caps->append(Value::string("no-such-capability-" + tag_));
  const std::string unsupported = makeBundle(
      bundles_, tag_ + "Unsupported.bundle",
      Value::dictionary({{"GXSystemService", Value::boolean(true)}, {"GXRequiredCapabilities", caps}}));
  // A system service others could replace is not one.
  const std::string open = plat::paths::map("/OpenBundles");
  const std::string writable = makeBundle(open, tag_ + "Writable.bundle",
                                          Value::dictionary({{"GXSystemService", Value::boolean(true)}}));
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string plain = makeBundle(bundles_, tag_ + "Plain.bundle", Value::dictionary());
  make();

  const Name nobody("/usr/bin/" + tag_, "", "");
  const Name fresh("", "com.example.fresh." + tag_, "");
  const Name denied("", "com.example.denied." + tag_, "");
  const Name inUse("", "com.example.inuse." + tag_, "");
  const Name always("", "com.example.always." + tag_, "");
  authorize(denied, kGXClientAuthorizationStatusDenied);
  authorize(inUse, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  authorize(always, kGXClientAuthorizationStatusAuthorizedAlways);
  const Name missing("", "com.example.missing." + tag_, "");
  authorize(missing, kGXClientAuthorizationStatusAuthorizedAlways);
  silo_->sync([&] {
    GXNameValuePair e = manager_->copyEntry(missing.getClientKey());
    e.set("TimeMissing", 100.0);
    manager_->clientsStore().set(missing.getClientKey(), e);
  });
  EXPECT_FALSE(Name("", "", writable).isSystemService);
  EXPECT_TRUE(Name("", "", service).isSystemService);
  // Registered, as a client naming that bundle is, it still is not one.
  silo_->sync([&] { manager_->createClientRecord(Name("", "", writable)); });
  // Only system services found among the location bundles got an entry.
  EXPECT_TRUE(entry(Name("", "", service)).hasKey("Registered"));
  EXPECT_TRUE(entry(Name("", "", plain)).isEmpty());

  struct Case {
    Name name;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {nobody, kGXClientRegistrationResultFailedBlacklisted},
      {fresh, kGXClientRegistrationResultFailedUnavailable},
      {denied, kGXClientRegistrationResultFailedUserDenied},
      {inUse, kGXClientRegistrationResultAllowedWhenInUse},
      {always, kGXClientRegistrationResultAllowedAlways},
      {missing, kGXClientRegistrationResultMissing},
      {Name("", "", service), kGXClientRegistrationResultAllowedAlways},
      {Name("", "", unsupported), kGXClientRegistrationResultFailedBlacklisted},
      {Name("", "", writable), kGXClientRegistrationResultFailedUnavailable},
      {Name("", "", plain), kGXClientRegistrationResultFailedUnavailable},
      // An identifier spelled as another client's key names no bundle: it
      // would take that client's record and its authorization.
      {Name("", GXClientManager_Type::kBundleKeyPrefix + service, ""), kGXClientRegistrationResultFailedBlacklisted},
      {Name("", GXClientManager_Type::kExecutableKeyPrefix + nobody.executable, ""),
       kGXClientRegistrationResultFailedBlacklisted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(staticResult(c.name), c.expected) << c.name.description();
    EXPECT_EQ(effective(c.name), c.expected) << c.name.description();
  }

  // Location services off: every client is denied; the store is untouched.
  setLocationServices(false);
  make();
  authorize(always, kGXClientAuthorizationStatusAuthorizedAlways);
  for (const Case& c : cases) {
    EXPECT_EQ(effective(c.name), kGXClientRegistrationResultFailedUserDenied) << c.name.description();
  }
  EXPECT_EQ(staticResult(always), kGXClientRegistrationResultAllowedAlways);
  EXPECT_EQ(integer(always, "Authorization"), 4);
}

TEST_F(ClientManagerTest, AllowListingComesOnlyFromTheTrustedRegistryAndNeverForBundlePaths) {
  make();
  const Name self(selfExecutable(), "", "");
  const std::string bundle = makeBundle(bundles_, tag_ + "Pre.bundle", Value::dictionary());
  const Name withPath(selfExecutable(), "", bundle);
  // No registry: the tool has neither bundle identifier nor path.
  auto first = connect();
  ASSERT_TRUE(waitForSessions(1));
  EXPECT_EQ(effective(self), kGXClientRegistrationResultFailedBlacklisted);
  EXPECT_EQ(sessionResult(0), kGXClientRegistrationResultFailedBlacklisted);
  first.reset();
  ASSERT_TRUE(waitForSessions(0));
  // Granted by the registry: allowed, and the new session learns it at once.
  grantPreauthorized(0644);
  auto second = connect();
  ASSERT_TRUE(waitForSessions(1));
  EXPECT_EQ(effective(self), kGXClientRegistrationResultAllowedAlways);
  EXPECT_EQ(sessionResult(0), kGXClientRegistrationResultAllowedAlways);
  // Never for a name with a bundle path, even from the same process.
  EXPECT_EQ(effective(withPath), kGXClientRegistrationResultFailedUnavailable);
  second.reset();
  ASSERT_TRUE(waitForSessions(0));
  // A registry others may write is ignored.
  grantPreauthorized(0666);
  auto third = connect();
  ASSERT_TRUE(waitForSessions(1));
  EXPECT_EQ(effective(self), kGXClientRegistrationResultFailedBlacklisted);
  third.reset();
  ASSERT_TRUE(waitForSessions(0));
  // Without a session nobody is allow-listed.
  grantPreauthorized(0644);
  EXPECT_EQ(effective(self), kGXClientRegistrationResultFailedBlacklisted);
}

// Sessions of one name may belong to processes with different grants; each
// session keeps the answer it got. The one that connected last answers for
// the name, whatever the sessions' addresses.
TEST_F(ClientManagerTest, TheNewestSessionOfANameAnswersForItsAllowListing) {
  make();
  const Name self(selfExecutable(), "", "");
  auto older = connect();
  ASSERT_TRUE(waitForSessions(1));
  EXPECT_EQ(effective(self), kGXClientRegistrationResultFailedBlacklisted);
  grantPreauthorized(0644);
  for (int round = 0; round < 3; ++round) {
    auto newer = connect();
    ASSERT_TRUE(waitForSessions(2));
    EXPECT_EQ(effective(self), kGXClientRegistrationResultAllowedAlways) << round;
    newer.reset();
    ASSERT_TRUE(waitForSessions(1));
    EXPECT_EQ(effective(self), kGXClientRegistrationResultFailedBlacklisted) << round;
  }
}

TEST_F(ClientManagerTest, MasksDowngradesAndTrialPeriod) {
  make();
  const Name app("", "com.example.masks." + tag_, "");
  // A new client denied: never, with the default supported mask 7.
  authorize(app, kGXClientAuthorizationStatusDenied);
  EXPECT_EQ(integer(app, "Authorization"), 1);
  EXPECT_EQ(integer(app, "SupportedAuthorizationMask"), 7);
  // Supported 2, granted always: supported extended to 6.
  allow(app, 2);
  EXPECT_FALSE(entry(app).hasKey("Authorization"));  // never (1) shares no bit with 2: unset
  authorize(app, kGXClientAuthorizationStatusAuthorizedAlways);
  EXPECT_EQ(integer(app, "SupportedAuthorizationMask"), 6);
  double begin = -1;
  ASSERT_TRUE(entry(app).get("TrialPeriodBegin", begin, -1));
  authorize(app, kGXClientAuthorizationStatusAuthorizedAlways);
  double again = -2;
  entry(app).get("TrialPeriodBegin", again, -1);
  EXPECT_EQ(again, begin);
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    manager_->markAlwaysAuthorizationUsedForClient(app);
  });
  bool reprompt = false;
  EXPECT_TRUE(entry(app).get("TrialPeriodNeedsReprompt", reprompt, -1) && reprompt);
  // Always, then a supported mask of 2: downgraded to when in use; the trial ends.
  allow(app, 2);
  EXPECT_EQ(integer(app, "Authorization"), 2);
  EXPECT_FALSE(entry(app).hasKey("TrialPeriodBegin"));
  // An empty supported mask forgets the client.
  allow(app, 0);
  EXPECT_TRUE(entry(app).isEmpty());
  // Statuses outside the table are stored as never.
  authorize(app, 99);
  EXPECT_EQ(integer(app, "Authorization"), 1);
}

// Every registration writes its record back; one that changes nothing must
// not rewrite the store of every client.
TEST_F(ClientManagerTest, ARegistrationThatChangesNothingDoesNotRewriteTheStore) {
  make();
  const Name app("", "com.example.unchanged." + tag_, "");
  const std::string path = GXDaemonCache::getCacheDirectory() + "clients.plist";
  auto inode = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  allow(app, 5);
  const ino_t written = inode();
  ASSERT_NE(written, ino_t{0});
  allow(app, 5);
  EXPECT_EQ(inode(), written);
  allow(app, 7);
  EXPECT_NE(inode(), written);
  EXPECT_EQ(integer(app, "SupportedAuthorizationMask"), 7);
}

// A session registers its client again with every subscription; between
// installation checks (none at all while no application is missing) the
// registered list must not grow with each of them.
TEST_F(ClientManagerTest, RepeatedRegistrationsListTheBundleOnce) {
  make();
  const Name app("", "com.example.subscriber." + tag_, "");
  const Name other("", "com.example.other." + tag_, "");
  auto listed = [&](const Name& n) {
    return in([&] {
      const std::vector<std::string>& all = manager_->newlyRegisteredBundles();
      return static_cast<size_t>(std::count(all.begin(), all.end(), n.bundleId));
    });
  };
  for (int i = 0; i < 50; ++i) silo_->sync([&] { manager_->createClientRecord(app); });
  silo_->sync([&] { manager_->createClientRecord(other); });
  EXPECT_EQ(listed(app), 1u);
  EXPECT_EQ(listed(other), 1u);
}

TEST_F(ClientManagerTest, DenyingACoupledApplicationDeniesItsServiceOnlyWhenUsed) {
  make();
  const Name chirper("", "com.zarvo.chirper", "");
  const Name accounts("", "", plat::paths::map("/System/Library/Accounts/ChirperAccounts.bundle"));
  authorize(chirper, kGXClientAuthorizationStatusDenied);
  EXPECT_TRUE(entry(accounts).isEmpty());
  authorize(accounts, kGXClientAuthorizationStatusAuthorizedAlways);
  authorize(chirper, kGXClientAuthorizationStatusDenied);
  EXPECT_EQ(integer(accounts, "Authorization"), 1);
  // And the other way round.
  authorize(chirper, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  authorize(accounts, kGXClientAuthorizationStatusDenied);
  EXPECT_EQ(integer(chirper, "Authorization"), 1);
}

TEST_F(ClientManagerTest, TheAuthorizationCacheAnswersWhatTheManagerDecided) {
  make();
  const Name app("", "com.example.cached." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                           app.getClientKey(), uint64_t{64}),
            kGXClientRegistrationResultAllowedWhenInUse);
  silo_->sync([&] { manager_->forgetClient(app.getClientKey()); });
  EXPECT_EQ(cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                           app.getClientKey(), uint64_t{0}),
            kGXClientRegistrationResultFailedUnavailable);
}

// The cache is also written outside a telling (a connection):
// a registration that finds the key's result as it was last told must still
// leave the cache answering that result.
TEST_F(ClientManagerTest, ARegistrationAfterTheCacheWasWrittenElsewhereLeavesItRight) {
  make();
  const Name app("", "com.example.returning." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  allow(app, kGXAuthorizationMaskWhenInUse);
  ASSERT_EQ(cached(app), kGXClientRegistrationResultAllowedWhenInUse);
  // Found uninstalled: the cache says so.
  silo_->sync([&] { manager_->setClientMissingTime(app.getClientKey(), GXCommonGetCurrentReferenceTime()); });
  ASSERT_EQ(cached(app), kGXClientRegistrationResultMissing);
  // Back again, it registers: its record loses the missing time.
  silo_->sync([&] { manager_->createClientRecord(app); });
  allow(app, kGXAuthorizationMaskWhenInUse);
  EXPECT_EQ(effective(app), kGXClientRegistrationResultAllowedWhenInUse);
  EXPECT_EQ(cached(app), kGXClientRegistrationResultAllowedWhenInUse);
}

// Back again, the application's record loses its missing time after its
// registration was told "missing": the session and the cache hear its stored
// authorization then, not only at a later registration.
TEST_F(ClientManagerTest, AnApplicationBackAgainIsToldWhenItsRecordLosesTheMissingTime) {
  make();
  const Name app("", "com.example.back." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  allow(app, kGXAuthorizationMaskWhenInUse);
  silo_->sync([&] { manager_->setClientMissingTime(app.getClientKey(), GXCommonGetCurrentReferenceTime()); });
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    s->setClientName(app);
  });
  allow(app, kGXAuthorizationMaskWhenInUse);
  // The record of its use, or the installation check finding it installed.
  for (const bool byCheck : {false, true}) {
    SCOPED_TRACE(byCheck ? "installation check" : "record of its use");
    if (byCheck) {
      silo_->sync([&] { manager_->setClientMissingTime(app.getClientKey(), GXCommonGetCurrentReferenceTime()); });
      allow(app, kGXAuthorizationMaskWhenInUse);
    }
    ASSERT_EQ(sessionResult(0), kGXClientRegistrationResultMissing);
    silo_->sync([&] {
      if (byCheck) {
        manager_->clearClientMissingTime(app.getClientKey());
      } else {
        manager_->createClientRecord(app);
      }
    });
    EXPECT_EQ(sessionResult(0), kGXClientRegistrationResultAllowedWhenInUse);
    EXPECT_EQ(cached(app), kGXClientRegistrationResultAllowedWhenInUse);
  }
}

// Found uninstalled, an application's sessions stop holding the grant they
// were told, as the cache does: neither goes on answering "allowed".
TEST_F(ClientManagerTest, SessionsOfAnApplicationFoundMissingHearIt) {
  make();
  const Name app("", "com.example.missing." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    s->setClientName(app);
  });
  allow(app, kGXAuthorizationMaskWhenInUse);
  ASSERT_EQ(sessionResult(0), kGXClientRegistrationResultAllowedWhenInUse);
  silo_->sync([&] { manager_->setClientMissingTime(app.getClientKey(), GXCommonGetCurrentReferenceTime()); });
  EXPECT_EQ(sessionResult(0), kGXClientRegistrationResultMissing);
  EXPECT_EQ(cached(app), kGXClientRegistrationResultMissing);
}

// An executable's path may hold any bytes; the store's file holds text keys
// only, and one record it cannot write must not stop every later write.
TEST_F(ClientManagerTest, AClientWhoseKeyIsNoTextLeavesTheStoreWritable) {
  make();
  const Name tool("/tmp/" + tag_ + "/\xC0\x80tool", "", "");
  silo_->sync([&] { manager_->createClientRecord(tool); });
  const Name app("", "com.example.afterwards." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  ValueRef onDisk = plat::plist::readFile(GXDaemonCache::getCacheDirectory() + "clients.plist");
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(onDisk->entry(app.getClientKey()));
  EXPECT_FALSE(onDisk->entry(tool.getClientKey()));
}

TEST(ClientNameTest, KeysAndDescriptions) {
  EXPECT_EQ(Name("/bin/x", "com.example.a", "/B.bundle").getClientKey(), "com.example.a");
  EXPECT_EQ(Name("/bin/x", "", "/B.bundle").getClientKey(), "com.zarvo.geofixd.bundle-/B.bundle");
  EXPECT_EQ(Name("", "", "").getClientKey(), "com.zarvo.geofixd.executable-");
  Name fromExecutable;
  Name::fromClientKey("com.zarvo.geofixd.executable-/usr/bin/tool", fromExecutable);
  EXPECT_EQ(fromExecutable.executable, "/usr/bin/tool");
  EXPECT_TRUE(fromExecutable.bundleId.empty() && fromExecutable.bundlePath.empty());
  Name inner;
  Name::fromClientKey("x.com.zarvo.geofixd.bundle-/B", inner);
  EXPECT_EQ(inner.bundleId, "x.com.zarvo.geofixd.bundle-/B");
  Name extension;
  extension.bundleId = "com.example.app";
  extension.extensionId = "com.example.app.widget";
  EXPECT_EQ(extension.description(), "com.example.app(com.example.app.widget)");
  EXPECT_STREQ(GXClientRegistrationResultToString(7), "UNKNOWN");
  EXPECT_STREQ(GXClientAuthorizationStatusToString(5), "UNKNOWN");
}

}  // namespace

namespace {

using GXClientManager_Type::Name;
using plat::Value;
using plat::ValueRef;

// An application holding one extension; the extension's identifier.
std::string installAppWithExtension(const std::string& bundleId) {
  const std::string app = plat::paths::map("/Applications/" + bundleId + ".app");
  const std::string widget = bundleId + ".widget";
  writePlist(app + "/Info.plist", Value::dictionary({{"BundleIdentifier", Value::string(bundleId)}}));
  writePlist(app + "/PlugIns/Widget.appex/Info.plist", Value::dictionary({{"BundleIdentifier", Value::string(widget)}}));
  return widget;
}

void installApp(const std::string& bundleId) {
  writePlist(plat::paths::map("/Applications/" + bundleId + ".app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string(bundleId)}, {"DisplayName", Value::string("App")}}));
}

// An application the installation check forgets loses its entry; its
// sessions, told "missing" meanwhile, and the cache hear it at once, whether
// it stayed away past the safe harbour or came back too late.
TEST_F(ClientManagerTest, SessionsOfAnApplicationTheInstallationCheckForgetsHearIt) {
  make();
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  const double longAgo = GXCommonGetCurrentReferenceTime() - GXClientManager::periods().safeHarbour - 60;
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "back too late" : "gone past the harbour");
    const Name app("", std::string("com.example.") + (installed ? "late." : "gone.") + tag_, "");
    if (installed) installApp(app.bundleId);
    authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
    silo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      s->setClientName(app);
    });
    silo_->sync([&] { manager_->setClientMissingTime(app.getClientKey(), longAgo); });
    allow(app, kGXAuthorizationMaskWhenInUse);
    ASSERT_EQ(sessionResult(0), kGXClientRegistrationResultMissing);
    silo_->sync([&] { manager_->checkAppInstallationStatus(); });
    ASSERT_TRUE(entry(app).isEmpty());
    EXPECT_EQ(sessionResult(0), kGXClientRegistrationResultFailedUnavailable);
    EXPECT_EQ(cached(app), kGXClientRegistrationResultFailedUnavailable);
  }
}

// Periods short enough for a test; restored after each test.
class ClientManagerTimedTest : public ClientManagerTest {
 protected:
  void SetUp() override {
    ClientManagerTest::SetUp();
    saved_ = GXClientManager::periods();
  }
  void TearDown() override {
    ClientManagerTest::TearDown();
    GXClientManager::setPeriods(saved_);
  }
  // The "clients" store as the daemon left it before a restart.
  void seedStore(const ValueRef& clients) {
    destroy();
    writePlist(GXDaemonCache::getCacheDirectory() + "clients.plist", clients);
  }
  // A manager made over whatever the store holds.
  void restart() {
    destroy();
    silo_->sync([&] { manager_ = new GXClientManager(silo_); });
  }
  double number(const Name& n, const char* key) {
    double v = -1;
    entry(n).get(key, v, -1);
    return v;
  }
  // Time for the manager's timers, moved by the test; made before the
  // manager and outliving it.
  plat::ManualClock& manualClock() {
    if (!clock_) clock_.emplace();
    return *clock_;
  }
  // Every queued app-status post has gone out and reached the listener.
  void flushAppStatus() {
    ASSERT_TRUE(waitFor([&] { return true; }));
    manualClock().advance(saved_.appStatusCoalescing);
    silo_->sync([] {});
  }
  GXClientManager::Periods saved_;
  std::optional<plat::ManualClock> clock_;
};

TEST_F(ClientManagerTimedTest, SessionsComeAndGoWithTheirPinnedIdentityAndKeepTheDaemonLingering) {
  make();
  // The daemon status service publishes Linger when the first request comes and the last goes.
  struct LingerCount {
    std::atomic<int> n{0};
  } linger;
  auto listenerSilo = GXDispatchSilo::create("LingerListener");
  std::unique_ptr<GXDaemonStatus_Type::Client> status;
  listenerSilo->sync([&] {
    status = GXDaemonStatus_Type::Client::create(
        [&linger](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData&,
                  void*) {
          if (n == GXDaemonStatus_Type::kNotificationLinger) ++linger.n;
        },
        nullptr, listenerSilo);
    status->registerForNotification(GXDaemonStatus_Type::kNotificationLinger);
  });
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(waitForSessions(2));
  const std::string key = Name(selfExecutable(), "", "").getClientKey();
  for (size_t i = 0; i < 2; ++i) {
    GXDaemonClient* s = session(i);
    // Identified by what the kernel pinned at accept: this very executable.
    EXPECT_EQ(in([&] { return s->getClientName().getClientKey(); }), key);
    EXPECT_EQ(in([&] { return s->getPid(); }), getpid());
  }
  EXPECT_TRUE(in([&] { return manager_->isLingerRequested(); }));
  EXPECT_TRUE(waitFor([&] { return linger.n.load() == 1; }));
  GXDaemonClient* firstSession = session(0);
  EXPECT_EQ(in([&] { return manager_->findClientSession(Name(selfExecutable(), "", ""), getpid()); }), firstSession);
  EXPECT_EQ(in([&] { return manager_->findClientSession(Name(selfExecutable(), "", ""), getpid() + 1); }), nullptr);
  first.reset();
  ASSERT_TRUE(waitForSessions(1));
  EXPECT_TRUE(in([&] { return manager_->isLingerRequested(); }));
  second.reset();
  ASSERT_TRUE(waitForSessions(0));
  EXPECT_FALSE(in([&] { return manager_->isLingerRequested(); }));
  EXPECT_TRUE(waitFor([&] { return linger.n.load() == 2; }));
  listenerSilo->sync([&] { status.reset(); });
}

TEST_F(ClientManagerTimedTest, ConnectingDoesNotWalkTheSessionsAlreadyOpen) {
  make();
  const Name self(selfExecutable(), "", "");
  authorize(self, kGXClientAuthorizationStatusAuthorizedAlways);
  std::vector<std::unique_ptr<GXConnectionClient>> clients;
  clients.push_back(connect());
  ASSERT_TRUE(waitForSessions(1));
  // The first session of a client brings its aggregates up to date.
  const uint64_t first = in([&] { return manager_->aggregateSessionVisits(); });
  EXPECT_GT(first, 0u);
  constexpr size_t kMore = 60;
  for (size_t i = 0; i < kMore; ++i) clients.push_back(connect());
  ASSERT_TRUE(waitForSessions(kMore + 1));
  // Each later one is constant work: it looks at no other session.
  EXPECT_EQ(in([&] { return manager_->aggregateSessionVisits(); }), first);
  // ...and is told what its siblings were told.
  for (size_t i = 1; i < kMore + 1; ++i) EXPECT_EQ(sessionResult(i), sessionResult(0));
  // A leaving session recounts its own client's sessions only.
  clients.pop_back();
  ASSERT_TRUE(waitForSessions(kMore));
  const uint64_t left = in([&] { return manager_->aggregateSessionVisits(); }) - first;
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, 2 * (kMore + 1));
  clients.clear();
  ASSERT_TRUE(waitForSessions(0));
}

// Each input of a client's totals moved in turn on one of its sessions: the
// kept totals answer, for every session counted and left out, as a walk over
// the sessions does.
// A session's location subscription, and a fix delivered to it.
GXNameValuePair locationRequest(double accuracy, double filter) {
  GXNameValuePair info;
  info.set("kGXConnectionMessageSubscribeKey", true);
  info.set("kGXConnectionMessageDesiredAccuracyKey", accuracy);
  info.set("kGXConnectionMessageDistanceFilterKey", filter);
  return info;
}
void deliverFix(GXDaemonClient* s) {
  GXLocationProvider_Type::NotificationData data;
  data.location.coordinate = {37.0, -122.0};
  data.location.horizontalAccuracy = 5;
  data.location.timestamp = GXCommonGetCurrentReferenceTime();
  data.location.type = kGXLocationTypeGPS;
  s->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
}

TEST_F(ClientManagerTimedTest, KeptClientTotalsNeverGoStale) {
  make();
  const Name self(selfExecutable(), "", "");
  authorize(self, kGXClientAuthorizationStatusAuthorizedAlways);
  std::vector<std::unique_ptr<GXConnectionClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(connect());
  ASSERT_TRUE(waitForSessions(3));
  GXDaemonClient* a = session(0);
  GXDaemonClient* b = session(1);
  GXDaemonClient* c = session(2);
  auto request = locationRequest;
  auto fixFor = deliverFix;
  constexpr double kBystander = 2147483646.0;
  struct Step {
    const char* input;
    std::function<void()> move;
    bool active;  // the client's location aggregate, every session counted
    double accuracy;
  };
  const std::vector<Step> steps = {
      {"authorized",
       [&] {
         for (GXDaemonClient* s : {a, b, c}) s->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
       },
       false, 0},
      {"subscription", [&] { a->handleRequestLocation(true, request(10, 5)); }, false, 0},
      {"first fix", [&] { fixFor(a); }, true, 10},
      {"finer subscription", [&] { b->handleRequestLocation(true, request(3, 50)); }, true, 10},
      {"its first fix", [&] { fixFor(b); }, true, 3},
      {"same accuracy twice", [&] { c->handleRequestLocation(true, request(3, 1)); }, true, 3},
      {"and its fix", [&] { fixFor(c); }, true, 3},
      {"bystander subscription", [&] { c->handleRequestLocation(true, request(kBystander, -1)); }, true, 3},
      {"actively spectating", [&] { fixFor(c); }, true, 3},
      {"batching", [&] { a->setBatching_nl(true); }, true, 3},
      {"batching ends", [&] { a->setBatching_nl(false); }, true, 3},
      {"process assertion", [&] { a->performProcessAssertion(1); }, true, 3},
      {"process assertion released", [&] { a->releaseProcessAssertion(1); }, true, 3},
      {"denied", [&] { b->setRegistrationResult(kGXClientRegistrationResultFailedUserDenied); }, true, 10},
      {"allowed again", [&] { b->setRegistrationResult(kGXClientRegistrationResultAllowedAlways); }, true, 3},
      {"when in use, out of sight", [&] { a->setRegistrationResult(kGXClientRegistrationResultAllowedWhenInUse); },
       true, 3},
      {"in-use assertion", [&] { a->setInUseAssertion(true); }, true, 3},
      {"in-use assertion dropped", [&] { a->setInUseAssertion(false); }, true, 3},
      {"foreground", [&] { a->enteredForeground(); }, true, 3},
      {"unsubscribed", [&] { a->handleRequestLocation(false, GXNameValuePair()); }, true, 3},
      {"bystander unsubscribed", [&] { c->handleRequestLocation(false, GXNameValuePair()); }, true, 3},
      {"the last unsubscribed", [&] { b->handleRequestLocation(false, GXNameValuePair()); }, false, 0},
  };
  for (const Step& step : steps) {
    silo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      step.move();
      for (GXDaemonClient* s : {a, b, c}) EXPECT_TRUE(manager_->totalsAgreeWithWalk(s)) << step.input;
      GXClientManager_Type::Location kept;
      manager_->getAggregateLocationAppInfo(a, true, kept);
      EXPECT_EQ(kept.active, step.active) << step.input;
      if (step.active) {
        EXPECT_EQ(kept.desiredAccuracy, step.accuracy) << step.input;
      }
    });
  }
  // A session that leaves takes its share with it.
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    b->handleRequestLocation(true, request(7, 2));
    fixFor(b);
  });
  clients.pop_back();
  ASSERT_TRUE(waitForSessions(2));
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    for (const auto& [connection, s] : manager_->clients()) EXPECT_TRUE(manager_->totalsAgreeWithWalk(s.get()));
  });
  clients.clear();
  ASSERT_TRUE(waitForSessions(0));
}

// A session that takes another name (a registration with an effective
// bundle) while it uses location: the client it leaves stops, the one it
// joins starts, and its end stops that one too.
TEST_F(ClientManagerTimedTest, ARenamedSessionTakesItsRecordedUseAlong) {
  make();
  const Name self(selfExecutable(), "", "");
  const Name app("", "com.example.renamed." + tag_, "");
  for (const Name& name : {self, app}) authorize(name, kGXClientAuthorizationStatusAuthorizedAlways);
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    s->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
    s->handleRequestLocation(true, locationRequest(10, 5));
    deliverFix(s);
  });
  ASSERT_TRUE(entry(self).hasKey("LocationTimeStarted"));
  silo_->sync([&] {
    GXMutexGuard guard(manager_->mutex());
    s->setClientName(app);
  });
  EXPECT_FALSE(entry(self).hasKey("LocationTimeStarted"));
  EXPECT_TRUE(entry(self).hasKey("LocationTimeStopped"));
  EXPECT_TRUE(entry(app).hasKey("LocationTimeStarted"));
  client.reset();
  ASSERT_TRUE(waitForSessions(0));
  EXPECT_FALSE(entry(app).hasKey("LocationTimeStarted"));
  EXPECT_TRUE(entry(app).hasKey("LocationTimeStopped"));
}

// A client hears of its authorization only once the store holding it is on
// disk: a failed write is retried, and the client told when it lands.
TEST_F(ClientManagerTimedTest, AnAuthorizationIsToldOnlyOnceItIsStored) {
  GXClientManager::Periods periods = saved_;
  periods.storeRetry = 0.05;
  GXClientManager::setPeriods(periods);
  make();
  const Name app("", "com.example.stored." + tag_, "");
  allow(app, kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways);
  Listener listener;
  auto client = listen(listener);
  const size_t before = listener.count(GXClientManager_Type::kNotificationAuthorization);

  // A folder in the file's place: every write of the store fails.
  const std::string path = in([&] { return manager_->clientsStore().getPath(); });
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  ASSERT_TRUE(cache);
  auto cached = [&] {
    return cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                          app.getClientKey(), uint64_t{64});
  };
  // Nobody is told while the write fails.
  EXPECT_TRUE(waitFor([&] {
    silo_->sync([] {});
    return in([&] { return manager_->clientsStore().isDirty(); });
  }));
  EXPECT_EQ(listener.count(GXClientManager_Type::kNotificationAuthorization), before);
  EXPECT_NE(cached(), kGXClientRegistrationResultAllowedWhenInUse);

  std::filesystem::remove(path);
  EXPECT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationAuthorization) > before; }));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(cached(), kGXClientRegistrationResultAllowedWhenInUse);
  // What a restart reads is what the client was told.
  restart();
  EXPECT_EQ(effective(app), kGXClientRegistrationResultAllowedWhenInUse);
  dropListener(client);
}

TEST_F(ClientManagerTimedTest, TheWatchdogDropsOnlySilentSessions) {
  plat::ManualClock& clock = manualClock();
  make();
  auto chatty = connect();
  // Never sends a watchdog message: only its own messages could keep it.
  auto silent = connect(false);
  ASSERT_TRUE(waitForSessions(2));
  // Each check clears what it saw; a session whose flag is set afterwards
  // was set by a message of the chatty client, the only one that sends any.
  auto heard = [&] {
    return in([&] {
      size_t n = 0;
      for (const auto& [connection, session] : manager_->clients()) n += session->hasWatchdogSinceCheck() ? 1 : 0;
      return n;
    });
  };
  auto ping = [&] {
    chatty->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
    ASSERT_TRUE(waitFor([&] { return heard() == 1; }));
  };
  // Both survive the first check: a new connection counts as a message.
  clock.advance(saved_.watchdog);
  EXPECT_EQ(sessionCount(), 2u);
  ping();
  // The second check drops the silent one, whose flag the first cleared.
  clock.advance(saved_.watchdog);
  EXPECT_EQ(sessionCount(), 1u);
  ping();
  clock.advance(saved_.watchdog);
  EXPECT_EQ(sessionCount(), 1u);
  // The survivor is the chatty one: dropping it leaves nothing.
  chatty.reset();
  EXPECT_TRUE(waitForSessions(0));
  silent.reset();
}

// A daemon stopped past a check (SIGSTOP, a debugger) finds on resuming the
// late check and the watchdog messages its clients sent meanwhile at once:
// the late check judges nobody, and the next, on time, drops only the silent.
TEST_F(ClientManagerTimedTest, ACheckLateAfterAStopDropsNoClientThatSentMeanwhile) {
  plat::ManualClock& clock = manualClock();
  make();
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  auto heard = [&] {
    return in([&] { return !manager_->clients().empty() && manager_->clients().begin()->second->hasWatchdogSinceCheck(); });
  };
  clock.advance(saved_.watchdog);  // clears the flag the connection set
  ASSERT_EQ(sessionCount(), 1u);
  ASSERT_FALSE(heard());
  // Stopped: the silo runs nothing while the next check comes due and the
  // clock runs on half a minute; the message the client sent meanwhile is
  // read behind the check.
  silo_->sync([&] {
    clock.advance(saved_.watchdog + 30);
    client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
  });
  ASSERT_TRUE(waitFor([&] { return sessionCount() == 0 || heard(); }));
  EXPECT_EQ(sessionCount(), 1u);
  clock.advance(saved_.watchdog - 30);  // on time: the message counts, and is cleared
  EXPECT_EQ(sessionCount(), 1u);
  clock.advance(saved_.watchdog);  // a silent period still drops it
  EXPECT_EQ(sessionCount(), 0u);
}

TEST_F(ClientManagerTimedTest, ABackgroundClientKeepsItsCrashGraceAfterARestart) {
  plat::ManualClock& clock = manualClock();
  const double before = GXCommonGetCurrentReferenceTime() - 100;
  const Name self(selfExecutable(), "", "");
  const Name quiet("", "com.example.quiet." + tag_, "");
  seedStore(Value::dictionary({
      {self.getClientKey(), Value::dictionary({{"Executable", Value::string(self.executable)},
                                               {"LocationTimeStarted", Value::float64(before)},
                                               {"BackgroundLocationTimeStarted", Value::float64(before)},
                                               {"RangeTimeStarted", Value::float64(before)},
                                               {"SignificantTimeStarted", Value::float64(before)}})},
      // Stopped after it started: not running in the background at the crash.
      {quiet.getClientKey(), Value::dictionary({{"BackgroundLocationTimeStarted", Value::float64(before)},
                                                {"BackgroundLocationTimeStopped", Value::float64(before + 1)}})},
  }));
  restart();
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(self.getClientKey()); }), 1u);
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(quiet.getClientKey()); }), 0u);
  // Reconnecting within the grace: the session holds the assertion.
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  EXPECT_TRUE(in([&] { return s->hasInUseAssertion(); }));
  // The open times were closed with the restart time; ranging never survives.
  EXPECT_GE(number(self, "LocationTimeStopped"), before + 100 - 5);
  EXPECT_GE(number(self, "BackgroundLocationTimeStopped"), before + 100 - 5);
  EXPECT_GE(number(self, "SignificantTimeStopped"), before + 100 - 5);
  EXPECT_FALSE(entry(self).hasKey("LocationTimeStarted"));
  EXPECT_FALSE(entry(self).hasKey("SignificantTimeStarted"));
  EXPECT_FALSE(entry(self).hasKey("RangeTimeStarted"));
  // The grace holds until its very end; after it the assertion goes, also from the session.
  clock.advance(saved_.crashGrace - 0.001);
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(self.getClientKey()); }), 1u);
  clock.advance(0.001);
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(self.getClientKey()); }), 0u);
  EXPECT_FALSE(in([&] { return s->hasInUseAssertion(); }));
}

TEST_F(ClientManagerTimedTest, InUseAssertionsCountReasons) {
  make();
  const std::string key = "com.example.iua." + tag_;
  silo_->sync([&] {
    manager_->markClientInUseTransition(key, "crash-grace", true);
    manager_->markClientInUseTransition(key, "crash-grace", true);
    manager_->markClientInUseTransition(key, "crash-grace", false);
  });
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(key); }), 1u);
  silo_->sync([&] {
    manager_->markClientInUseTransition(key, "crash-grace", false);
    // A third release finds nothing and changes nothing.
    manager_->markClientInUseTransition(key, "crash-grace", false);
  });
  EXPECT_EQ(in([&] { return manager_->inUseAssertionCount(key); }), 0u);
}

TEST_F(ClientManagerTimedTest, SettingAnAuthorizationIsAnnouncedAsAppStatus) {
  manualClock();
  make();
  const Name app("", "com.example.announced." + tag_, "");
  auto pending = [&] { return in([&] { return manager_->isAppStatusNotificationPending(); }); };
  // Every app status queued so far (start-up queues one) has gone out.
  auto settle = [&] {
    silo_->sync([] {});
    manualClock().advance(saved_.appStatusCoalescing);
    return waitFor([&] { return !pending(); });
  };
  for (int32_t status : {kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientAuthorizationStatusDenied}) {
    ASSERT_TRUE(settle());
    const uint64_t before = posts(GXClientManager::kAppStatusNotification);
    authorize(app, status);
    EXPECT_TRUE(pending()) << status;
    ASSERT_TRUE(settle());
    EXPECT_EQ(posts(GXClientManager::kAppStatusNotification), before + 1) << status;
  }
}

TEST_F(ClientManagerTimedTest, ServiceUseIsRecordedAndBurstsCoalesceIntoOneAppStatus) {
  manualClock();
  make();
  Listener listener;
  auto client = listen(listener);
  const Name app("", "com.example.usage." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  // Start-up and the authorization end in posts of their own, some through
  // the run loop: count from a quiet moment.
  for (uint64_t seen = ~uint64_t{0}; seen != posts(GXClientManager::kAppStatusNotification);) {
    seen = posts(GXClientManager::kAppStatusNotification);
    flushAppStatus();
    ASSERT_FALSE(in([&] { return manager_->isAppStatusNotificationPending(); }));
  }
  const size_t statusBefore = listener.count(GXClientManager_Type::kNotificationAppStatus);
  const uint64_t postsBefore = posts(GXClientManager::kAppStatusNotification);

  struct Step {
    uint32_t type;
    bool active;
    bool force;
    bool changed;
  };
  const std::vector<Step> steps = {
      {kGXClientServiceTypeVisit, true, false, true},       // started
      {kGXClientServiceTypeVisit, true, false, false},      // started again: no change
      {kGXClientServiceTypeVisit, false, false, true},      // stopped
      {kGXClientServiceTypeVisit, true, false, true},       // started after a stop
      {kGXClientServiceTypeRanging, false, false, false},   // never started: nothing unless forced
      {kGXClientServiceTypeRanging, false, true, true},     // forced
  };
  silo_->sync([&] {
    for (const Step& step : steps) {
      EXPECT_EQ(manager_->setClientServiceActiveAtTime(app, step.type, step.active, step.force, 1000.0), step.changed)
          << step.type << " " << step.active;
    }
  });
  EXPECT_EQ(number(app, "VisitTimeStarted"), 1000.0);
  EXPECT_FALSE(entry(app).hasKey("VisitTimeStopped"));
  EXPECT_EQ(number(app, "RangeTimeStopped"), 1000.0);
  // One burst, one publication and one system-wide post, once the
  // coalescing period has passed and not before.
  EXPECT_TRUE(in([&] { return manager_->isAppStatusNotificationPending(); }));
  EXPECT_EQ(listener.count(GXClientManager_Type::kNotificationAppStatus), statusBefore);
  flushAppStatus();
  flushAppStatus();
  EXPECT_EQ(listener.count(GXClientManager_Type::kNotificationAppStatus), statusBefore + 1);
  EXPECT_EQ(posts(GXClientManager::kAppStatusNotification), postsBefore + 1);

  // One-shot uses: a non-active client's stop time becomes now and the event travels.
  const size_t oneShots = listener.count(GXClientManager_Type::kNotificationOneShotEvent);
  silo_->sync([&] { manager_->updateClientService(app, kGXClientServiceTypeCircular, 7); });
  EXPECT_GT(number(app, "FenceTimeStopped"), 1000.0);
  silo_->sync([&] { manager_->updateClientLocation(app, 3); });
  EXPECT_GT(number(app, "LocationTimeStopped"), 1000.0);
  ASSERT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationOneShotEvent) == oneShots + 2; }));
  EXPECT_EQ(listener.last(GXClientManager_Type::kNotificationOneShotEvent).oneShotEventType, 3);
  EXPECT_EQ(listener.last(GXClientManager_Type::kNotificationOneShotEvent).name.getClientKey(), app.getClientKey());
  // An active service is not touched by a one-shot use.
  silo_->sync([&] { manager_->updateClientService(app, kGXClientServiceTypeVisit, 1); });
  EXPECT_EQ(number(app, "VisitTimeStarted"), 1000.0);

  // Marking a service used writes the marker stop time only once.
  silo_->sync([&] { manager_->markClientServiceUsed(app, kGXClientServiceTypeSignificant); });
  EXPECT_EQ(number(app, "SignificantTimeStopped"), 14406267.0);

  // Location requests store the accuracy and its technologies.
  struct AccuracyCase {
    double accuracy;
    std::vector<int64_t> technologies;  // empty: no key
  };
  const std::vector<AccuracyCase> accuracies = {
      {-1, {1, 10, 4, 6}}, {50, {1, 10, 4, 6}}, {500, {4, 6}}, {5000, {6}}, {0, {}}};
  for (const AccuracyCase& c : accuracies) {
    GXClientManager_Type::Location location;
    location.active = true;
    location.desiredAccuracy = c.accuracy;
    silo_->sync([&] { manager_->setClientLocation(app, location); });
    // The whole array (an indexed get answers one element).
    ValueRef stored = entry(app).getDictionary()->entry("LocationTechnologiesInUse");
    const bool has = stored != nullptr;
    EXPECT_EQ(has, !c.technologies.empty()) << c.accuracy;
    if (!has) continue;
    std::vector<int64_t> got;
    for (const ValueRef& v : stored->elements()) {
      int64_t n = -1;
      v->numberAs(n);
      got.push_back(n);
    }
    EXPECT_EQ(got, c.technologies) << c.accuracy;
  }
  EXPECT_TRUE(in([&] { return manager_->isKnownClientKey(app.getClientKey()); }));
  GXClientManager_Type::Location off;
  silo_->sync([&] { manager_->setClientLocation(app, off); });
  EXPECT_FALSE(in([&] { return manager_->isKnownClientKey(app.getClientKey()); }));
  EXPECT_FALSE(entry(app).hasKey("BatchEnabled"));
  dropListener(client);
}

TEST_F(ClientManagerTimedTest, RecentUseAndStaleTimeRepairs) {
  make();
  const Name app("", "com.example.recent." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  const double now = GXCommonGetCurrentReferenceTime();
  auto seed = [&](const char* key, double value) {
    silo_->sync([&] {
      GXNameValuePair e = manager_->copyEntry(app.getClientKey());
      e.set(key, value);
      manager_->clientsStore().set(app.getClientKey(), e);
    });
  };
  seed("BackgroundLocationTimeStarted", now - 100);
  seed("BackgroundLocationTimeStopped", now - 5);
  EXPECT_TRUE(in([&] { return manager_->isServiceActiveOrRecent(app, kGXClientServiceTypeBackgroundLocation, 10); }));
  seed("BackgroundLocationTimeStopped", now - 15);
  EXPECT_FALSE(in([&] { return manager_->isServiceActiveOrRecent(app, kGXClientServiceTypeBackgroundLocation, 10); }));
  // Active significant change counts with no recency at all.
  seed("SignificantTimeStarted", now - 100);
  EXPECT_TRUE(in([&] { return manager_->isServiceActiveOrRecent(app, kGXClientServiceTypeSignificant, -1); }));

  // A start later than its stop is repaired once.
  seed("FenceTimeStarted", 100);
  seed("FenceTimeStopped", 50);
  auto repair = [&] {
    return in([&] {
      GXMutexGuard guard(manager_->mutex());
      return manager_->checkServiceStopped(app.getClientKey(), kGXClientServiceTypeCircular);
    });
  };
  EXPECT_TRUE(repair());
  EXPECT_GE(number(app, "FenceTimeStopped"), now - 5);
  EXPECT_FALSE(repair());

  // Starting a region, for an "always" client in its trial, marks the use of "always".
  const Name always("", "com.example.region." + tag_, "");
  authorize(always, kGXClientAuthorizationStatusAuthorizedAlways);
  silo_->sync([&] { manager_->setClientRegionActive(always, 1, true); });
  bool reprompt = false;
  EXPECT_TRUE(entry(always).get("TrialPeriodNeedsReprompt", reprompt, -1) && reprompt);
  EXPECT_TRUE(entry(always).hasKey("FenceTimeStarted"));
  silo_->sync([&] { manager_->setClientRegionActive(always, 1, false); });
  EXPECT_FALSE(entry(always).hasKey("FenceTimeStarted"));
  EXPECT_TRUE(entry(always).hasKey("FenceTimeStopped"));
}

// A stored key need not come back from the name made of it: an entry filed
// under an extension's own identifier (made while the extension could not be
// found) names the containing application once it can. The restart's checks
// close the times of the entry they read.
TEST_F(ClientManagerTimedTest, RestartClosesTheOpenTimesOfTheStoredKeyItself) {
  const std::string appId = "com.example.host." + tag_;
  const std::string widgetId = installAppWithExtension(appId);
  ASSERT_EQ(Name("", widgetId, "").getClientKey(), appId);
  const std::vector<std::pair<const char*, const char*>> times = {
      {"LocationTimeStarted", "LocationTimeStopped"},
      {"BackgroundLocationTimeStarted", "BackgroundLocationTimeStopped"},
      {"BeaconRegionTimeStarted", "BeaconRegionTimeStopped"},
      {"FenceTimeStarted", "FenceTimeStopped"},
  };
  ValueRef open = Value::dictionary({{"BundleId", Value::string(widgetId)}});
  for (const auto& time : times) open->setEntry(time.first, Value::float64(100));
  seedStore(Value::dictionary({{widgetId, open}}));
  const double before = GXCommonGetCurrentReferenceTime();
  restart();
  GXNameValuePair widget = in([&] { return manager_->copyEntry(widgetId); });
  for (const auto& time : times) {
    EXPECT_FALSE(widget.hasKey(time.first)) << time.first;
    double stop = 0;
    EXPECT_TRUE(widget.get(time.second, stop, -1) && stop >= before) << time.second;
  }
  // The application the name stands for was never the one running.
  EXPECT_TRUE(in([&] { return manager_->copyEntry(appId); }).isEmpty());
}

// A count of shown alerts read back from the store at its largest value:
// one more alert answered keeps it there, never wrapping to a count that
// would let the alert come back.
TEST_F(ClientManagerTimedTest, APromptCountAtItsLargestStaysThere) {
  const Name app("", "com.example.counted." + tag_, "");
  seedStore(Value::dictionary({{app.getClientKey(), Value::dictionary({{"BundleId", Value::string(app.bundleId)},
                                                                        {"PromptedSettings", Value::int64(INT32_MAX)}})}}));
  restart();
  ASSERT_EQ(in([&] { return manager_->getPromptedSettingsCount(app); }), INT32_MAX);
  silo_->sync([&] { manager_->incrementPromptedSettingsCount(app); });
  EXPECT_EQ(in([&] { return manager_->getPromptedSettingsCount(app); }), INT32_MAX);
}

// A store edited by hand: an entry that is no dictionary is named, dropped
// from the file, and the other clients keep what they had.
TEST_F(ClientManagerTimedTest, AStoredEntryThatIsNoDictionaryIsDroppedAndTheOthersKept) {
  const std::string kept = "com.example.kept." + tag_;
  const std::vector<std::pair<std::string, ValueRef>> damaged = {
      {"com.example.text." + tag_, Value::string("garbage")},
      {"com.example.list." + tag_, Value::array()},
      {"com.example.number." + tag_, Value::int64(2)},
  };
  ValueRef clients = Value::dictionary(
      {{kept, Value::dictionary({{"BundleId", Value::string(kept)},
                                 {"Authorization", Value::int64(2)},
                                 {"SupportedAuthorizationMask", Value::int64(3)}})}});
  for (const auto& [key, value] : damaged) clients->setEntry(key, value);
  seedStore(clients);
  std::string log;
  {
    GXLogCapture capture;
    restart();
    log = capture.text();
  }
  ValueRef disk = plat::plist::readFile(GXDaemonCache::getCacheDirectory() + "clients.plist");
  ASSERT_TRUE(disk && disk->is(plat::Kind::Dictionary));
  for (const auto& [key, value] : damaged) {
    EXPECT_NE(log.find("clients store entry " + key + " is not a dictionary; dropping it"), std::string::npos) << key;
    EXPECT_EQ(disk->entry(key), nullptr) << key;
  }
  ValueRef keptOnDisk = disk->entry(kept);
  ASSERT_TRUE(keptOnDisk && keptOnDisk->is(plat::Kind::Dictionary));
  EXPECT_EQ(integer(Name("", kept, ""), "Authorization"), 2);
  EXPECT_EQ(staticResult(Name("", kept, "")), kGXClientRegistrationResultAllowedWhenInUse);
}

TEST_F(ClientManagerTimedTest, ParentalControlsRestrictLocationOnlyWhenEnabledWithTheCapability) {
  make();
  struct Case {
    ValueRef enabled;
    std::vector<const char*> capabilities;
    bool restricted;
  };
  const std::vector<Case> cases = {
      {Value::boolean(true), {"camera", "location"}, true},
      {Value::boolean(false), {"camera", "location"}, false},
      {Value::boolean(true), {"camera"}, false},
      {Value::string("yes"), {"location"}, false},
  };
  for (const Case& c : cases) {
    ValueRef capabilities = Value::array();
    for (const char* capability : c.capabilities) capabilities->append(Value::string(capability));
    capabilities->append(Value::int64(3));  // not a string: skipped
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.homeboard", "HBParentalControlsCapabilities", capabilities, "mobile"));
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.homeboard", "HBParentalControlsEnabled",
                                      c.enabled, "mobile"));
    silo_->sync([&] { manager_->checkRestrictions(true); });
    EXPECT_EQ(in([&] { return manager_->areSettingsFrozenByRestrictions(); }), c.restricted);
  }
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.homeboard", "HBParentalControlsEnabled", Value::boolean(false), "mobile"));
  silo_->sync([&] { manager_->checkRestrictions(true); });
}


void uninstallApp(const std::string& bundleId) {
  std::filesystem::remove_all(plat::paths::map("/Applications/" + bundleId + ".app"));
}

TEST_F(ClientManagerTimedTest, UninstalledApplicationsAreForgottenAfterTheSafeHarbour) {
  plat::ManualClock& clock = manualClock();
  const double now = GXCommonGetCurrentReferenceTime();
  struct App {
    std::string id;
    bool installed;
    double missingSince;  // 0: no "TimeMissing"
    bool kept;
    bool missingAfter;
  };
  const std::string t = tag_;
  const std::vector<App> apps = {
      {"com.example.gone." + t, false, 0, true, true},                   // first seen missing: marked
      {"com.example.long." + t, false, now - 86400 - 60, false, false},  // missing past the harbour
      {"com.example.back." + t, true, now - 3600, true, false},          // came back in time
      {"com.example.late." + t, true, now - 86400 - 60, false, false},   // came back too late
      {"com.example.here." + t, true, 0, true, false},                   // always there
  };
  // The store the daemon left: entries registered in an earlier run.
  ValueRef clients = Value::dictionary();
  for (const App& app : apps) {
    if (app.installed) installApp(app.id);
    ASSERT_EQ(plat::apps::isApplicationInstalled(app.id), app.installed) << app.id;
    ValueRef e = Value::dictionary({{"BundleId", Value::string(app.id)}, {"Authorization", Value::int64(2)},
                                    {"SupportedAuthorizationMask", Value::int64(2)}});
    if (app.missingSince != 0) e->setEntry("TimeMissing", Value::float64(app.missingSince));
    clients->setEntry(app.id, e);
  }
  seedStore(clients);
  restart();
  Listener listener;
  auto client = listen(listener);
  // Executables and bundles are never checked.
  const Name tool("/usr/bin/tool" + t, "", "");
  silo_->sync([&] { manager_->createClientRecord(tool); });
  const size_t uninstalls = listener.count(GXClientManager_Type::kNotificationUninstallation);
  // The first check runs from the manager's own timer, once its period has passed.
  clock.advance(saved_.installationCheck - 0.001);
  EXPECT_FALSE(entry(Name("", apps[0].id, "")).hasKey("TimeMissing"));
  clock.advance(0.001);
  ASSERT_TRUE(entry(Name("", apps[0].id, "")).hasKey("TimeMissing"));
  for (const App& app : apps) {
    GXNameValuePair e = entry(Name("", app.id, ""));
    EXPECT_EQ(!e.isEmpty(), app.kept) << app.id;
    EXPECT_EQ(e.hasKey("TimeMissing"), app.missingAfter) << app.id;
  }
  EXPECT_FALSE(entry(tool).isEmpty());
  // The first missing one re-arms the check for the end of its harbour.
  EXPECT_NEAR(in([&] { return manager_->appInstallationCheckFireTime(); }),
              now + saved_.installationCheck + saved_.safeHarbour, 1.0);
  EXPECT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationUninstallation) == uninstalls + 1; }));
  // An application installed at one check and gone at the next goes at once.
  uninstallApp(apps[4].id);
  silo_->sync([&] { manager_->checkAppInstallationStatus(); });
  EXPECT_TRUE(entry(Name("", apps[4].id, "")).isEmpty());
  EXPECT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationUninstallation) == uninstalls + 2; }));
  // The marked one returning keeps its authorization.
  installApp(apps[0].id);
  silo_->sync([&] { manager_->checkAppInstallationStatus(); });
  EXPECT_EQ(integer(Name("", apps[0].id, ""), "Authorization"), 2);
  EXPECT_FALSE(entry(Name("", apps[0].id, "")).hasKey("TimeMissing"));
  // Nothing is missing any more: the timer is gone for good.
  EXPECT_FALSE(in([&] { return manager_->hasAppInstallationCheckTimer(); }));
  dropListener(client);
}

// An application marked missing before the clock was set back a week is forgotten one harbour after the check that
// finds its mark ahead, not a week later.
TEST_F(ClientManagerTimedTest, AMissingMarkAheadOfTheClockRunsItsHarbourFromTheCheck) {
  plat::ManualClock& clock = manualClock();
  GXClientManager::Periods periods = saved_;
  periods.safeHarbour = 600;
  GXClientManager::setPeriods(periods);
  const std::string gone = "com.example.ahead." + tag_;
  seedStore(Value::dictionary(
      {{gone, Value::dictionary({{"BundleId", Value::string(gone)}, {"Authorization", Value::int64(2)},
                                 {"SupportedAuthorizationMask", Value::int64(2)},
                                 {"TimeMissing", Value::float64(GXCommonGetCurrentReferenceTime() + 7 * 86400)}})}}));
  restart();
  clock.advance(periods.installationCheck);
  double since = 0;
  ASSERT_TRUE(entry(Name("", gone, "")).get("TimeMissing", since, -1));
  EXPECT_LE(since, GXCommonGetCurrentReferenceTime());
  EXPECT_EQ(integer(Name("", gone, ""), "Authorization"), 2);
  clock.advance(periods.safeHarbour);
  EXPECT_TRUE(entry(Name("", gone, "")).isEmpty());
}

TEST_F(ClientManagerTimedTest, ACheckThatCannotReadTheApplicationsForgetsNoClient) {
  plat::ManualClock& clock = manualClock();
  const std::string here = "com.example.here." + tag_;
  const std::string gone = "com.example.gone." + tag_;
  installApp(here);
  auto record = [](const std::string& id) {
    return Value::dictionary({{"BundleId", Value::string(id)}, {"Authorization", Value::int64(2)},
                              {"SupportedAuthorizationMask", Value::int64(2)}});
  };
  seedStore(Value::dictionary({{here, record(here)}, {gone, record(gone)}}));
  restart();
  // The first check sees one installed (gone at a later check, it would go at
  // once) and marks the other missing.
  clock.advance(saved_.installationCheck);
  ASSERT_EQ(integer(Name("", here, ""), "Authorization"), 2);
  double missingSince = 0;
  ASSERT_TRUE(entry(Name("", gone, "")).get("TimeMissing", missingSince, -1));
  // Out of descriptors, the applications folder cannot be listed: that says
  // nothing about what is installed, and the check is tried again soon.
  const double now = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { silo_->sync([&] { manager_->checkAppInstallationStatus(); }); }));
  EXPECT_EQ(integer(Name("", here, ""), "Authorization"), 2);
  EXPECT_FALSE(entry(Name("", here, "")).hasKey("TimeMissing"));
  double after = 0;
  EXPECT_TRUE(entry(Name("", gone, "")).get("TimeMissing", after, -1));
  EXPECT_EQ(after, missingSince);
  EXPECT_NEAR(in([&] { return manager_->appInstallationCheckFireTime(); }), now + saved_.installationCheck, 1.0);
  // Once it can be read, the application is still found installed.
  clock.advance(saved_.installationCheck);
  EXPECT_EQ(integer(Name("", here, ""), "Authorization"), 2);
  EXPECT_FALSE(entry(Name("", here, "")).hasKey("TimeMissing"));
  EXPECT_EQ(integer(Name("", gone, ""), "Authorization"), 2);
}

TEST_F(ClientManagerTimedTest, MigrationTurnsOlderAuthorizationsIntoMasksAndDropsVanishedBundles) {
  const std::string t = tag_;
  const std::string yes = "com.example.yes." + t;
  const std::string no = "com.example.no." + t;
  const std::string kept = "com.example.kept." + t;
  const Name vanished("", "", plat::paths::map("/System/Library/LocationBundles/Vanished" + t + ".bundle"));
  // An extension's entry under its own identifier, which now names the
  // application holding it; the user denied that application.
  const std::string host = "com.example.host." + t;
  const std::string widget = installAppWithExtension(host);
  ASSERT_EQ(Name("", widget, "").getClientKey(), host);
  // Damaged masks beside the older flag: neither may come out as a grant.
  const std::string damagedText = "com.example.damaged.text." + t;
  const std::string damagedWide = "com.example.damaged.wide." + t;
  seedStore(Value::dictionary({
      {yes, Value::dictionary({{"Authorized", Value::boolean(true)}})},
      {no, Value::dictionary({{"Authorized", Value::boolean(false)}})},
      {kept, Value::dictionary({{"Authorized", Value::boolean(true)}, {"Authorization", Value::int64(2)},
                                {"SupportedAuthorizationMask", Value::int64(2)}})},
      {vanished.getClientKey(), Value::dictionary({{"Authorization", Value::int64(4)}})},
      {widget, Value::dictionary({{"Authorized", Value::boolean(true)}})},
      {host, Value::dictionary({{"Authorization", Value::int64(1)}, {"SupportedAuthorizationMask", Value::int64(7)}})},
      {damagedText, Value::dictionary({{"Authorized", Value::boolean(true)}, {"Authorization", Value::string("always")}})},
      {damagedWide,
       Value::dictionary({{"Authorized", Value::boolean(true)}, {"Authorization", Value::int64((1LL << 32) | 4)}})},
  }));
  restart();
  silo_->sync([&] { manager_->performMigration(); });
  struct Case {
    std::string key;
    long long mask;
    long long supported;
  };
  for (const Case& c : std::vector<Case>{{yes, 4, 5}, {no, 1, 5}, {kept, 2, 2}, {widget, 4, 5}, {host, 1, 7}}) {
    const GXNameValuePair migrated = in([&] { return manager_->copyEntry(c.key); });
    long long mask = -1;
    long long supported = -1;
    EXPECT_TRUE(migrated.get("Authorization", mask, -1) && mask == c.mask) << c.key;
    EXPECT_TRUE(migrated.get("SupportedAuthorizationMask", supported, -1) && supported == c.supported) << c.key;
    EXPECT_FALSE(migrated.hasKey("Authorized")) << c.key;
  }
  for (const std::string& key : {damagedText, damagedWide}) {
    const GXNameValuePair migrated = in([&] { return manager_->copyEntry(key); });
    EXPECT_EQ(GXClientDictionaryUtilities::getAuthorizationMask(migrated), kGXAuthorizationMaskUnset) << key;
    EXPECT_FALSE(migrated.hasKey("Authorized")) << key;
  }
  EXPECT_TRUE(entry(vanished).isEmpty());
  // And on disk.
  ValueRef disk = plat::plist::readFile(GXDaemonCache::getCacheDirectory() + "clients.plist");
  ASSERT_TRUE(disk && disk->entry(yes));
  EXPECT_FALSE(disk->entry(vanished.getClientKey()));
}

TEST_F(ClientManagerTimedTest, ReactionsToLockStateAppStatesAndSystemNotifications) {
  make();
  Listener listener;
  auto client = listen(listener);
  const double now = GXCommonGetCurrentReferenceTime();
  // Two "always" clients past their trial and one not yet eligible.
  const std::string t = tag_;
  const std::vector<std::pair<std::string, double>> trials = {
      {"com.example.trial.a." + t, now - 259200 - 10},
      {"com.example.trial.b." + t, now - 259200 - 10},
      {"com.example.trial.c." + t, now - 259200 + 60},
  };
  for (const auto& trial : trials) {
    // Plain variables: clang 14 cannot capture structured bindings in a lambda.
    const std::string& id = trial.first;
    const double begin = trial.second;
    installApp(id);
    authorize(Name("", id, ""), kGXClientAuthorizationStatusAuthorizedAlways);
    silo_->sync([&, id = id, begin = begin] {
      GXNameValuePair e = manager_->copyEntry(id);
      e.set("TrialPeriodBegin", begin);
      e.set("TrialPeriodNeedsReprompt", true);
      manager_->clientsStore().set(id, e);
    });
  }
  auto& centre = plat::SystemNotificationCenter::shared();
  // Unlocking without a lock first asks nobody.
  centre.setState(GXClientManager::kHomeScreenUnlockedNotification, 1);
  centre.post(GXClientManager::kHomeScreenUnlockedNotification);
  plat::RunLoop::main().runFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(in([&] { return manager_->repromptPromptee().has_value(); }));
  centre.setState(GXClientManager::kLockStateNotification, 0);
  centre.post(GXClientManager::kLockStateNotification);
  ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->isRepromptAfterUnlock(); }); }));
  centre.post(GXClientManager::kHomeScreenUnlockedNotification);
  ASSERT_TRUE(waitFor([&] { return in([&] { return manager_->repromptPromptee().has_value(); }); }));
  const std::string chosen = in([&] { return manager_->repromptPromptee()->getClientKey(); });
  EXPECT_TRUE(chosen == trials[0].first || chosen == trials[1].first) << chosen;
  // A second round while one is on screen shows nothing new.
  EXPECT_FALSE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));
  // Not yet 3 days: never chosen.
  silo_->sync([&] {
    manager_->clearRepromptPromptee();
    for (const auto& trial : {trials[0].first, trials[1].first}) {
      GXNameValuePair e = manager_->copyEntry(trial);
      e.set("TrialPeriodNeedsReprompt", false);
      manager_->clientsStore().set(trial, e);
    }
  });
  EXPECT_FALSE(in([&] { return manager_->repromptOneEligibleAlwaysApp(); }));

  // Application states reach every session of the process; a suspension removes them all.
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(waitForSessions(2));
  GXAppMonitor_Type::NotificationData app;
  app.pid = getpid();
  app.bundleId = "";
  silo_->sync([&] { manager_->onAppMonitorNotification(GXAppMonitor_Type::kNotificationBackgroundRunning, app); });
  GXDaemonClient* s0 = session(0);
  GXDaemonClient* s1 = session(1);
  EXPECT_FALSE(in([&] { return s0->isInForeground() || s1->isInForeground(); }));
  silo_->sync([&] { manager_->onAppMonitorNotification(GXAppMonitor_Type::kNotificationForegroundRunning, app); });
  EXPECT_TRUE(in([&] { return s0->isInForeground() && s1->isInForeground(); }));
  app.pid = getpid() + 100000;
  silo_->sync([&] { manager_->onAppMonitorNotification(GXAppMonitor_Type::kNotificationBackgroundTaskSuspended, app); });
  EXPECT_EQ(sessionCount(), 2u);
  // The real path: the home screen's state event through the application monitor.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification,
                                    Value::dictionary({{plat::apps::kStateKey, Value::int64(plat::apps::kRawStateBackgroundTaskSuspended)},
                                                       {plat::apps::kProcessIdKey, Value::int64(getpid())},
                                                       {plat::apps::kDisplayIdKey, Value::string("com.example.self." + t)}})).ok());
  EXPECT_TRUE(waitForSessions(0));

  // Quit from the switcher: recorded for a known client only.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kSwitcherQuitNotification,
                                    Value::dictionary({{plat::apps::kObjectKey, Value::string(trials[2].first)}})).ok());
  EXPECT_TRUE(waitFor([&] { return entry(Name("", trials[2].first, "")).hasKey("AppSwitcherQuitAppTime"); }));
  app.bundleId = "com.example.unknown." + t;
  silo_->sync([&] { manager_->onAppMonitorNotification(GXAppMonitor_Type::kNotificationAppSwitcherQuitApp, app); });
  EXPECT_TRUE(entry(Name("", app.bundleId, "")).isEmpty());

  // "Keep Apps Up To Date": every session goes and clients check again.
  auto third = connect();
  ASSERT_TRUE(waitForSessions(1));
  const size_t reauthorizations = listener.count(GXClientManager_Type::kNotificationReauthorization);
  silo_->sync([&] { manager_->onKernoteNotification(1); });
  EXPECT_EQ(sessionCount(), 0u);
  EXPECT_TRUE(waitFor([&] {
    return listener.count(GXClientManager_Type::kNotificationReauthorization) == reauthorizations + 1;
  }));
  silo_->sync([&] { manager_->onKernoteNotification(7); });  // unknown: only logged

  // Radios: airplane mode off restarts both improve-accuracy clocks; Wi-Fi on withdraws its alert.
  bool withdrawn = false;
  silo_->sync([&] {
    manager_->onAirplaneModeNotification(false);
    for (auto& element : manager_->improveAccuracyNotifications()) {
      EXPECT_NEAR(element.lastNotificationTime, GXCommonGetCurrentReferenceTime(), 5);
      element.setNotification(std::shared_ptr<void>(new int(0), [&withdrawn](void* p) {
        withdrawn = true;
        delete static_cast<int*>(p);
      }));
      break;
    }
    manager_->onWifiServiceNotification(false);
  });
  plat::RunLoop::main().runFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(withdrawn);
  EXPECT_TRUE(in([&] { return manager_->isWifiOff(); }));
  silo_->sync([&] { manager_->onWifiServiceNotification(true); });
  // Withdrawn on the daemon run loop.
  EXPECT_TRUE(waitFor([&] { return withdrawn; }));
  dropListener(client);
}

// What the location controller makes of these publications is in
// GXClientManagerSubscribers_test: it follows the vended manager only.
TEST_F(ClientManagerTimedTest, LocationServicesOffDropsSessionsAndClosesTimes) {
  make();
  Listener listener;
  auto client = listen(listener);
  const Name app("", "com.example.ls." + tag_, "");
  authorize(app, kGXClientAuthorizationStatusAuthorizedAlways);
  silo_->sync([&] {
    manager_->setClientServiceActiveAtTime(app, kGXClientServiceTypeLocation, true, false, 10);
    manager_->setClientServiceActiveAtTime(app, kGXClientServiceTypeRanging, true, false, 10);
  });
  auto first = connect();
  ASSERT_TRUE(waitForSessions(1));
  setLocationServices(false);
  silo_->sync([&] { manager_->checkLocationServicesEnabledState(); });
  EXPECT_EQ(sessionCount(), 0u);
  EXPECT_FALSE(entry(app).hasKey("LocationTimeStarted"));
  EXPECT_FALSE(entry(app).hasKey("RangeTimeStarted"));
  EXPECT_EQ(effective(app), kGXClientRegistrationResultFailedUserDenied);
  ASSERT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationLocationServicesStatus) > 0; }));
  EXPECT_EQ(listener.last(GXClientManager_Type::kNotificationLocationServicesStatus).locationServicesState,
            kGXLocationServicesDisabled);
  // The cache answers denied for everybody.
  auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  ASSERT_TRUE(cache);
  EXPECT_TRUE(waitFor([&] {
    return cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                          app.getClientKey(), uint64_t{64}) == kGXClientRegistrationResultFailedUserDenied;
  }));
  setLocationServices(true);
  silo_->sync([&] { manager_->checkLocationServicesEnabledState(); });
  EXPECT_EQ(effective(app), kGXClientRegistrationResultAllowedAlways);
  // A reset forgets everybody and says so.
  const uint64_t resets = posts(GXClientManager::kAppResetNotification);
  silo_->sync([&] { manager_->resetClients(); });
  EXPECT_TRUE(entry(app).isEmpty());
  EXPECT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationReset) == 1; }));
  EXPECT_EQ(posts(GXClientManager::kAppResetNotification), resets + 1);
  dropListener(client);
}

TEST(ClientManagerIdentityTest, ApplicationsAreNamedByTheirRegisteredBundleOnly) {
  const std::string root = plat::paths::map("/Applications");
  writePlist(root + "/Maps.app/Info.plist", Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps")}}));
  writePlist(root + "/Maps.app/PlugIns/Widget.appex/Info.plist",
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps.widget")}}));
  // Another application's extension claiming the first application's identifier.
  writePlist(root + "/Claim.app/Info.plist", Value::dictionary({{"BundleIdentifier", Value::string("com.example.claim")}}));
  writePlist(root + "/Claim.app/PlugIns/Claim.appex/Info.plist",
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.maps")}}));
  writePlist(root + "/Spoof.app/Info.plist",
             Value::dictionary({{"BundleIdentifier", Value::string(std::string(GXClientManager_Type::kBundleKeyPrefix) +
                                                                  "/System/Library/LocationBundles/Any.bundle")}}));
  struct Case {
    std::string executable;
    std::string key;
    std::string extension = {};
  };
  const std::vector<Case> cases = {
      {root + "/Maps.app/Maps", "com.example.maps"},
      // An extension's process is the extension, keyed by its application.
      {root + "/Maps.app/PlugIns/Widget.appex/Widget", "com.example.maps", "com.example.maps.widget"},
      {root + "/Maps.app/PlugIns/Gone.appex/Gone", "com.example.maps"},
      // Not inside a registered application: named by its path.
      {root + "/Other.app/Other", "com.zarvo.geofixd.executable-" + root + "/Other.app/Other"},
      {root + "-evil/Maps.app/Maps", "com.zarvo.geofixd.executable-" + root + "-evil/Maps.app/Maps"},
      // An extension declaring another application's identifier is none:
      // its process is its application's, and that application stays itself.
      {root + "/Claim.app/PlugIns/Claim.appex/Claim", "com.example.claim"},
      // Its identifier is spelled as a bundle-path key: named by its path.
      {root + "/Spoof.app/Spoof", "com.zarvo.geofixd.executable-" + root + "/Spoof.app/Spoof"},
      {"/usr/libexec/tool", "com.zarvo.geofixd.executable-/usr/libexec/tool"},
  };
  for (const Case& c : cases) {
    Name name;
    ASSERT_TRUE(GXClientManager::getClientNameForExecutable(c.executable, name)) << c.executable;
    EXPECT_EQ(name.getClientKey(), c.key) << c.executable;
    EXPECT_EQ(name.extensionId, c.extension) << c.executable;
    EXPECT_EQ(name.executable, c.executable);
  }
  Name unknown;
  EXPECT_FALSE(GXClientManager::getClientNameForExecutable("", unknown));
  EXPECT_FALSE(GXClientManager::getClientNameFromPid(-1, unknown));
  EXPECT_TRUE(GXClientManager::getClientNameFromPid(getpid(), unknown));
  EXPECT_EQ(unknown.executable, std::filesystem::read_symlink("/proc/self/exe").string());
}

// The kernel names an executable with links resolved: under a root reached
// through a link (or spelled with "//") an application is still itself.
TEST(ClientManagerIdentityTest, AnApplicationUnderALinkedRootIsNamedByItsBundle) {
  const char* current = std::getenv("PLATFORM_ROOT");
  ASSERT_NE(current, nullptr);
  const std::string real = current;
  const std::string realApps = plat::paths::map("/Applications");
  writePlist(realApps + "/Linked.app/Info.plist",
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.linked")}}));
  const std::string link = real + "-link";
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink(real, link);
  const std::string executable = std::filesystem::canonical(realApps).string() + "/Linked.app/Linked";
  for (const std::string& root : {link, "/" + real}) {
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    Name name;
    EXPECT_TRUE(GXClientManager::getClientNameForExecutable(executable, name)) << root;
    EXPECT_EQ(name.getClientKey(), "com.example.linked") << root;
    EXPECT_EQ(name.executable, executable) << root;
  }
  setenv("PLATFORM_ROOT", real.c_str(), 1);
  std::filesystem::remove(link);
}

}  // namespace

namespace {

using GXClientManager_Type::Name;
using plat::Value;

// The client process of the identity test: this same test binary, started
// from another path, connects and stays until its standard input closes.
// Disabled: runs only in the children of the launch-on-demand test.
TEST(ClientManagerChildProcess, DISABLED_ConnectsAndWaitsForItsInputToClose) {
  const char* root = std::getenv("GX_CHILD_PLATFORM_ROOT");
  if (!root) GTEST_SKIP() << "started by the launch-on-demand test only";
  setenv("PLATFORM_ROOT", root, 1);
  auto queue = plat::SerialQueue::create("child.client");
  GXConnectionClient client(GXClientManager::kRegistrationServiceName, queue, "kGXConnectionMessageRegistration");
  client.sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

// A child process of this binary linked at `path` (once per path); closing
// `input` ends it.
struct Child {
  pid_t pid = -1;
  int input = -1;
  void stop() {
    if (input >= 0) close(input);
    input = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { stop(); }
};

void spawnAt(const std::string& path, Child& child) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::error_code error;
  // A second process of one program runs the file already there.
  if (!std::filesystem::exists(path)) std::filesystem::create_hard_link("/proc/self/exe", path, error);
  if (error) {
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  // Close-on-exec: a later child must not hold this child's input open.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string rootVariable = std::string("GX_CHILD_PLATFORM_ROOT=") + std::getenv("PLATFORM_ROOT");
  std::vector<std::string> environment = {rootVariable, "ASAN_OPTIONS=detect_leaks=0"};
  for (const char* variable : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(variable)) environment.push_back(std::string(variable) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=ClientManagerChildProcess.*";
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string program = path;
  char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
  ASSERT_EQ(posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  child.input = fds[1];
}

TEST_F(ClientManagerTimedTest, OnlyTheAgentItselfIsWokenAndApplicationsAreNamedByTheirBundle) {
  make();
  const std::string agent = plat::paths::map(GXClientManager::kUserEventAgentPath);
  const std::string impostor = agent + "-impostor";
  const std::string app = plat::paths::map("/Applications/Child" + tag_ + ".app/Child");
  writePlist(plat::paths::map("/Applications/Child" + tag_ + ".app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string("com.example.child." + tag_)}}));
  Child agentChild, impostorChild, appChild;
  spawnAt(impostor, impostorChild);
  spawnAt(app, appChild);
  ASSERT_TRUE(waitFor([&] { return sessionCount() == 2; }, std::chrono::seconds(60))) << sessionCount();
  // Whose path merely contains the agent's path is not the agent.
  EXPECT_FALSE(in([&] { return manager_->wakeupLaunchOnDemandClient("com.example.wakee"); }));
  spawnAt(agent, agentChild);
  ASSERT_TRUE(waitFor([&] { return sessionCount() == 3; }, std::chrono::seconds(60)));
  EXPECT_TRUE(in([&] { return manager_->wakeupLaunchOnDemandClient("com.example.wakee"); }));
  // Each session carries the identity of its own process.
  std::map<pid_t, std::string> keys = in([&] {
    std::map<pid_t, std::string> out;
    for (const auto& [connection, s] : manager_->clients()) out[s->getPid()] = s->getClientName().getClientKey();
    return out;
  });
  EXPECT_EQ(keys[appChild.pid], "com.example.child." + tag_);
  EXPECT_EQ(keys[agentChild.pid], "com.zarvo.geofixd.executable-" + agent);
  EXPECT_EQ(keys[impostorChild.pid], "com.zarvo.geofixd.executable-" + impostor);
  agentChild.stop();
  ASSERT_TRUE(waitFor([&] { return sessionCount() == 2; }));
  EXPECT_FALSE(in([&] { return manager_->wakeupLaunchOnDemandClient("com.example.wakee"); }));
  impostorChild.stop();
  appChild.stop();
  EXPECT_TRUE(waitForSessions(0));
}

// A process starts in the state the home screen last reported for it, not in
// the one its application was last reported in for another of its processes:
// a second process of a foreground application is not visible (a when-in-use
// client would get locations while nobody uses it, and no later event about
// its own process would take that back).
TEST_F(ClientManagerTimedTest, ASessionStartsInItsOwnProcessStateNotItsApplications) {
  make();
  const std::string bundleId = "com.example.twice." + tag_;
  const std::string app = plat::paths::map("/Applications/Twice" + tag_ + ".app/Twice");
  writePlist(plat::paths::map("/Applications/Twice" + tag_ + ".app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string(bundleId)}}));
  auto sessionOf = [&](pid_t pid) {
    return in([&]() -> GXDaemonClient* {
      for (const auto& [connection, s] : manager_->clients())
        if (s->getPid() == pid) return s.get();
      return nullptr;
    });
  };
  Child front, other;
  spawnAt(app, front);
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* frontSession = sessionOf(front.pid);
  ASSERT_NE(frontSession, nullptr);
  ASSERT_EQ(in([&] { return frontSession->getClientName().getClientKey(); }), bundleId);
  // The home screen reports the first process in the foreground.
  ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification,
                                    Value::dictionary({{plat::apps::kStateKey, Value::int64(plat::apps::kRawStateForegroundRunning)},
                                                       {plat::apps::kProcessIdKey, Value::int64(front.pid)},
                                                       {plat::apps::kDisplayIdKey, Value::string(bundleId)}}))
                  .ok());
  GXAppMonitor_Type::NotificationData state;
  state.pid = front.pid;
  state.bundleId = bundleId;
  silo_->sync([&] { manager_->onAppMonitorNotification(GXAppMonitor_Type::kNotificationForegroundRunning, state); });
  ASSERT_TRUE(in([&] { return frontSession->isVisible(); }));

  spawnAt(app, other);
  ASSERT_TRUE(waitForSessions(2));
  GXDaemonClient* otherSession = sessionOf(other.pid);
  ASSERT_NE(otherSession, nullptr);
  EXPECT_EQ(in([&] { return otherSession->getClientName().getClientKey(); }), bundleId);
  EXPECT_FALSE(in([&] { return otherSession->isVisible(); }));
  EXPECT_TRUE(in([&] { return frontSession->isVisible(); }));
  other.stop();
  front.stop();
  EXPECT_TRUE(waitForSessions(0));
}

// While the clients store cannot be written, a wider authorization waits for
// the write, but a narrower one holds at once: what the user took away is not
// left to the session and the cache until the disk has room again.
TEST_F(ClientManagerTimedTest, ANarrowedAuthorizationHoldsAtOnceWhileTheStoreCannotBeWritten) {
  GXClientManager::Periods periods = saved_;
  periods.storeRetry = 0.05;
  GXClientManager::setPeriods(periods);
  make();
  const std::string bundleId = "com.example.revoked." + tag_;
  const std::string app = plat::paths::map("/Applications/Revoked" + tag_ + ".app/Revoked");
  writePlist(plat::paths::map("/Applications/Revoked" + tag_ + ".app/Info.plist"),
             Value::dictionary({{"BundleIdentifier", Value::string(bundleId)}}));
  const Name name("", bundleId, "");
  allow(name, kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways);
  authorize(name, kGXClientAuthorizationStatusAuthorizedAlways);
  Child child;
  spawnAt(app, child);
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  auto told = [&] { return in([&] { return s->getRegistrationResult(); }); };
  auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  ASSERT_TRUE(cache);
  auto cached = [&] {
    silo_->sync([] {});
    return cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask, bundleId,
                          uint64_t{0});
  };
  ASSERT_EQ(told(), kGXClientRegistrationResultAllowedAlways);
  ASSERT_EQ(cached(), kGXClientRegistrationResultAllowedAlways);

  // A folder in the file's place: every write of the store fails.
  const std::string path = in([&] { return manager_->clientsStore().getPath(); });
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  struct Case {
    int32_t status;
    int32_t held;  // what the session and the cache hold afterwards
  };
  const Case cases[] = {
      {kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientRegistrationResultAllowedWhenInUse},
      {kGXClientAuthorizationStatusDenied, kGXClientRegistrationResultFailedUserDenied},
      {kGXClientAuthorizationStatusAuthorizedWhenInUse, kGXClientRegistrationResultFailedUserDenied},
      {kGXClientAuthorizationStatusAuthorizedAlways, kGXClientRegistrationResultFailedUserDenied},
  };
  for (const Case& c : cases) {
    authorize(name, c.status);
    EXPECT_EQ(told(), c.held) << c.status;
    EXPECT_EQ(cached(), c.held) << c.status;
  }
  // Once written, the last authorization is told.
  std::filesystem::remove(path);
  EXPECT_TRUE(waitFor([&] { return told() == kGXClientRegistrationResultAllowedAlways; }));
  EXPECT_EQ(cached(), kGXClientRegistrationResultAllowedAlways);
  child.stop();
  EXPECT_TRUE(waitForSessions(0));
}

}  // namespace

namespace {

using plat::Value;

TEST_F(ClientManagerTimedTest, TheImproveAccuracyOfferGoesOnlyToTheForegroundClientWhenDue) {
  plat::ManualClock& clock = manualClock();
  make();
  auto client = connect();
  ASSERT_TRUE(waitForSessions(1));
  GXDaemonClient* s = session(0);
  auto offered = [&] {
    return in([&] {
      manager_->ensureTechnologyEnabled(kGXClientManagerTechnologyWifi, s);
      return manager_->improveAccuracyNotifications()[0].notification != nullptr;
    });
  };
  auto foreground = [&](pid_t pid) {
    const std::string id = "com.example.front." + tag_ + std::to_string(pid);
    ASSERT_TRUE(plat::apps::postEvent(
        plat::apps::kStateChangedNotification,
        Value::dictionary({{plat::apps::kStateKey, Value::int64(plat::apps::kRawStateForegroundRunning)},
                           {plat::apps::kProcessIdKey, Value::int64(pid)},
                           {plat::apps::kDisplayIdKey, Value::string(id)}})).ok());
    ASSERT_TRUE(waitFor([&] {
      bool front = false;
      GXAppMonitor::doSync([&](GXAppMonitor* monitor) {
        GXAppMonitor_Type::NotificationData data;
        front = monitor && monitor->getForegroundApp(data) && data.pid == pid;
      });
      return front;
    }));
  };
  silo_->sync([&] {
    manager_->onAirplaneModeNotification(true);
    manager_->onWifiServiceNotification(false);
    manager_->improveAccuracyNotifications()[0].lastNotificationTime = -1;
  });
  // Another application in front: nothing.
  foreground(getpid() + 100000);
  silo_->sync([&] { manager_->onAirplaneModeNotification(false); });
  silo_->sync([&] { manager_->improveAccuracyNotifications()[0].lastNotificationTime = -1; });
  EXPECT_FALSE(offered());
  // This client in front, Wi-Fi off, due: offered once, in words rather
  // than the keys of its texts.
  foreground(getpid());
  EXPECT_TRUE(offered());
  const plat::alert::Alert::Options shown = in([&] {
    const auto* alert = static_cast<const plat::alert::Alert*>(manager_->improveAccuracyNotifications()[0].notification.get());
    return alert ? alert->options() : plat::alert::Alert::Options();
  });
  for (const auto& [text, key] : {std::pair{shown.header, "LOCATION_ACCURACY"},
                                  std::pair{shown.message, "IMPROVE_LOCATION_ACCURACY_WIFI"}}) {
    EXPECT_FALSE(text.empty()) << key;
    EXPECT_NE(text, key);
  }
  // Wi-Fi comes on: withdrawn; answered within the retry interval: not offered again.
  silo_->sync([&] {
    manager_->onWifiServiceNotification(true);
    manager_->onWifiServiceNotification(false);
    manager_->improveAccuracyNotifications()[0].markShown(GXCommonGetCurrentReferenceTime() - 3600);
  });
  EXPECT_FALSE(offered());
  // Airplane mode: never.
  silo_->sync([&] {
    manager_->improveAccuracyNotifications()[0].lastNotificationTime = -1;
    manager_->onAirplaneModeNotification(true);
  });
  EXPECT_FALSE(offered());
  // Leaving airplane mode counts as shown now; with the clock then set back
  // that stamp lies ahead: a small step keeps the offer back, one beyond the
  // retry interval makes it due rather than held until the clock catches up.
  silo_->sync([&] { manager_->onAirplaneModeNotification(false); });
  EXPECT_FALSE(offered());
  clock.stepReference(-3600);
  EXPECT_FALSE(offered());
  clock.stepReference(-8 * 86400.0);
  EXPECT_TRUE(offered());

  // The user's answer: none leaves the offer due; the settings button opens
  // the radio's page and, like any answer, holds the offer back.
  std::mutex launchMutex;
  std::vector<std::vector<std::string>> launched;
  GXClientManager::setPreferencesLauncher([&](const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> guard(launchMutex);
    launched.push_back(argv);
  });
  auto answer = [&](unsigned long response) {
    // The offer withdrawn above goes away on the run loop.
    ASSERT_TRUE(waitFor([] { return plat::alert::listPendingAlerts().size() == 1; }));
    auto alerts = plat::alert::listPendingAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    std::string error;
    ASSERT_TRUE(plat::alert::writeAnswer(alerts[0].identifier, response, error)) << error;
    ASSERT_TRUE(waitFor([&] {
      return in([&] { return manager_->improveAccuracyNotifications()[0].notification == nullptr; });
    }));
    ASSERT_TRUE(waitFor([] { return plat::alert::listPendingAlerts().empty(); }));
  };
  const double shownBefore = in([&] { return manager_->improveAccuracyNotifications()[0].lastNotificationTime; });
  answer(plat::alert::kResponseCancel);
  EXPECT_EQ(in([&] { return manager_->improveAccuracyNotifications()[0].lastNotificationTime; }), shownBefore);
  EXPECT_TRUE(offered());
  answer(plat::alert::kResponseAlternate);
  EXPECT_EQ(in([&] { return manager_->improveAccuracyNotifications()[0].lastNotificationTime; }),
            GXCommonGetCurrentReferenceTime());
  double cachedTime = -1;
  EXPECT_TRUE(GXDaemonCache::instance()->get("lastWifiImproveAccuracyNotification", cachedTime, -1));
  EXPECT_EQ(cachedTime, GXCommonGetCurrentReferenceTime());
  EXPECT_FALSE(offered());
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(launchMutex);
    return !launched.empty();
  }));
  GXClientManager::setPreferencesLauncher(nullptr);
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"prefs:root=WIFI"}}));
}

// The Wi-Fi offer names the radio as the device does: "WLAN" where its
// answers say "wapi" is true, "Wi-Fi" otherwise.
TEST_F(ClientManagerTest, TheWifiImproveAccuracyAlertNamesTheRadioAsTheDeviceDoes) {
  make();
  auto messageWith = [&](const plat::ValueRef& wapi) {
    EXPECT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
                                 wapi ? Value::dictionary({{"wapi", wapi}}) : Value::dictionary()));
    return in([&] {
      auto alert = manager_->createImproveAccuracyAlert(kGXClientManagerTechnologyWifi);
      return alert ? alert->options().message : std::string();
    });
  };
  const std::string wifi = messageWith(nullptr);
  ASSERT_FALSE(wifi.empty());
  EXPECT_EQ(messageWith(Value::boolean(false)), wifi);
  EXPECT_EQ(messageWith(Value::string("true")), wifi);
  const std::string wlan = messageWith(Value::boolean(true));
  EXPECT_NE(wlan, wifi);
  EXPECT_FALSE(wlan.empty());
  EXPECT_NE(wlan, "IMPROVE_LOCATION_ACCURACY_WLAN");
  std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
}

// The Bluetooth offer waits for the radio to be off: the manager reads the
// Bluetooth service's power when it starts and follows its power events.
TEST_F(ClientManagerTest, TheBluetoothRadioStateFollowsTheBluetoothService) {
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXBluetoothService"));
  auto setPower = [&](bool on) {
    plat::bluetooth::Event event;
    event.kind = plat::bluetooth::Event::Kind::Power;
    event.power = on ? -1 : 1;
    GXBluetoothService::doSync([&](GXBluetoothService* service) {
      auto* stack = service ? dynamic_cast<plat::bluetooth::RecordedStack*>(&service->stack()) : nullptr;
      ASSERT_NE(stack, nullptr);
      stack->inject(event);
    });
    ASSERT_TRUE(waitFor([&] {
      bool powered = !on;
      GXBluetoothService::doSync([&](GXBluetoothService* service) {
        if (service) service->getPower(powered);
      });
      return powered == on;
    }));
  };
  auto bluetoothOff = [&] { return in([&] { return manager_->isBluetoothOff(); }); };
  setPower(false);
  make();
  EXPECT_TRUE(bluetoothOff());
  setPower(true);
  EXPECT_TRUE(waitFor([&] { return !bluetoothOff(); }));
  setPower(false);
  EXPECT_TRUE(waitFor(bluetoothOff));
  setPower(true);
}

// The step of a reduced fix follows the access points stored for the Wi-Fi
// tile it lies in (a tile with a header but no table counts none).
TEST_F(ClientManagerTest, AReducedFixTakesTheBandOfItsWifiTilesAccessPoints) {
  writePlist(GXAccuracyReduction::mapFilePath(),
             Value::dictionary({{"0", Value::float64(0.05)}, {"10", Value::float64(0.02)}, {"50", Value::float64(0.01)}}));
  constexpr double kLat = 37.3312, kLon = -122.0307;
  std::vector<GXWifiTileAccessPointEntry> rows;
  for (uint64_t i = 1; i <= 12; ++i) rows.emplace_back(transit::GXMacAddress(0x020000000000 + i), 1, 1, 0, 0);
  ASSERT_TRUE(GXWifiTileFixture::storeTile(GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance(),
                                           GXWifiTileQueryLogic::tileForCoordinate(kLat, kLon), rows,
                                           GXWifiTileFixture::at(600000000)));
  constexpr double kFarLat = 48.8584, kFarLon = 2.2945;
  ASSERT_TRUE(GXWifiTileHeaderDatabase::instance().saveWifiTileHeader(GXWifiTileFixture::header(
      GXWifiTileQueryLogic::tileForCoordinate(kFarLat, kFarLon), GXWifiTileFixture::at(600000000))));
  make();
  struct Case {
    double latitude, longitude, step;
  };
  const Case cases[] = {{kLat, kLon, 0.02}, {kFarLat, kFarLon, 0.05}};
  for (const Case& c : cases) {
    GXClientLocation fix;
    fix.coordinate = {c.latitude, c.longitude};
    fix.horizontalAccuracy = 65;
    fix.timestamp = 1000;
    silo_->sync([&] { manager_->reduceAccuracy(fix); });
    EXPECT_NEAR(fix.coordinate.latitude, c.step * std::round(c.latitude / c.step), 1e-9) << c.latitude;
    EXPECT_NEAR(fix.coordinate.longitude, c.step * std::round(c.longitude / c.step), 1e-9) << c.latitude;
    EXPECT_NEAR(fix.horizontalAccuracy, std::sqrt(65.0 * 65.0 + c.step * c.step * 5e9), 1e-6) << c.latitude;
  }
}

}  // namespace

namespace {

TEST_F(ClientManagerTimedTest, RegionEventsRecordOneShotUsesOnlyForTheirOwnValues) {
  make();
  Listener listener;
  auto client = listen(listener);
  struct Case {
    bool beacon;
    int32_t notification;
    int32_t error;
    bool recorded;
    int32_t event;
  };
  const std::vector<Case> cases = {
      {false, 0, 0, true, 1}, {false, 1, 0, true, 1}, {false, 6, 0, true, 2},
      {false, 2, 0, false, 0}, {false, 5, 0, false, 0},
      {true, 2, 0, true, 1},  {true, 3, 0, true, 2},  {true, 2, 5, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const GXClientManager_Type::Name app("", "com.example.region" + std::to_string(n++) + "." + tag_, "");
    authorize(app, kGXClientAuthorizationStatusAuthorizedAlways);
    const size_t before = listener.count(GXClientManager_Type::kNotificationOneShotEvent);
    silo_->sync([&] {
      if (c.beacon) {
        manager_->onBTLEFenceNotification(c.notification, app.getClientKey(), "region", c.error);
      } else {
        manager_->onFenceNotification(c.notification, app.getClientKey(), "region");
      }
    });
    const char* stopKey = c.beacon ? "RangeTimeStopped" : "LocationTimeStopped";
    EXPECT_EQ(entry(app).hasKey(stopKey), c.recorded) << c.beacon << " " << c.notification;
    if (!c.recorded) continue;
    ASSERT_TRUE(waitFor([&] { return listener.count(GXClientManager_Type::kNotificationOneShotEvent) == before + 1; }));
    EXPECT_EQ(listener.last(GXClientManager_Type::kNotificationOneShotEvent).oneShotEventType, c.event);
  }
  dropListener(client);
}

}  // namespace

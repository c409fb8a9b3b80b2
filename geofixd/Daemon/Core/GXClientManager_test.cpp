// The client registry's authorization rules on a real "clients" store under a
// temporary root, with real bundles, a real entitlement registry and the
// vended authorization cache.
#include "geofixd/Daemon/Core/GXClientManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using GXClientManager_Type::Name;
using plat::Value;
using plat::ValueRef;

// The daemon settings, the bundle cache and the store paths are per process:
// one root for the run, and fresh bundle names per test.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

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
    tag_ = "t" + std::to_string(++run);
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

  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXClientManagerTestSilo");
  GXClientManager* manager_ = nullptr;
  std::string tag_;
  std::string bundles_;
};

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
  const Name tool("/usr/libexec/" + tag_, "", "");
  const std::string bundle = makeBundle(bundles_, tag_ + "Pre.bundle", Value::dictionary());
  const Name withPath("/usr/libexec/" + tag_ + "b", "", bundle);
  auto connect = [&](const Name& n) {
    return in([&] { return manager_->clientConnected(std::make_unique<GXDaemonClient>(n, 1234, getuid(), n.executable)); });
  };
  GXDaemonClient* toolClient = connect(tool);
  GXDaemonClient* pathClient = connect(withPath);
  // No registry: the tool has neither bundle identifier nor path.
  EXPECT_EQ(effective(tool), kGXClientRegistrationResultFailedBlacklisted);
  grantPreauthorized(0644);
  EXPECT_EQ(effective(tool), kGXClientRegistrationResultAllowedAlways);
  EXPECT_EQ(effective(withPath), kGXClientRegistrationResultFailedUnavailable);
  // A registry others may write is ignored.
  grantPreauthorized(0666);
  EXPECT_EQ(effective(tool), kGXClientRegistrationResultFailedBlacklisted);
  grantPreauthorized(0644);
  // The connected client learns its result when its authorization changes.
  authorize(withPath, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  EXPECT_EQ(in([&] { return pathClient->getRegistrationResult(); }), kGXClientRegistrationResultAllowedWhenInUse);
  silo_->sync([&] {
    manager_->clientDisconnected(toolClient);
    manager_->clientDisconnected(pathClient);
  });
  EXPECT_EQ(effective(tool), kGXClientRegistrationResultFailedBlacklisted);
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

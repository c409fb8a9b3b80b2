// Usage sync between a watch and its companion over the messaging link
// stand-in, both sides on one real client manager (so both share its
// "clients" store and the daemon cache's sequence counters).
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paireddevice/Registry.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// The pointer is not read afterwards; the initializer is there for its effect, which is why the
// unused variable is marked as intended.
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using Role = GXClientManagerUsageSyncManager::Role;
using Name = GXClientManager_Type::Name;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// SetUp authorizes this key, so its client has a record before a peer message names it. That makes
// it a known client, which the limit on peer-only clients does not touch.
const std::string kKey = "com.zarvo.geofixd.bundle-com.example.run";

// Both roles run in one process, so a number the watch hands out comes from the same cache that
// the companion's highest received number is kept in. A test that injects an envelope with a
// number of its own must therefore pick one above the current highest, and move the next number on
// if the watch is to send again. Delivery is asynchronous: call settle() before looking at a
// result.
class UsageSyncTest : public ::testing::Test {
 protected:
  // The link is near and the registry paired before the two usage sync managers are made, so both
  // start out with a paired device.
  void SetUp() override {
    // If this write fails, the test body is skipped but TearDown still runs; the pointers it
    // resets and deletes are null then, which is harmless.
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                      "mobile"));
    auto [w, c] = plat::paireddevice::MessagingLink::createPair();
    watchEnd = w;
    companionEnd = c;
    // Nearness is set on the watch's end, yet it is the companion that reacts to it, as the
    // ordering test below shows.
    watchEnd->setNearby(true);
    registry.pair();
    silo->sync([&] {
      manager = new GXClientManager(silo);
      // The temporary root serves the whole file, so records left by an earlier test must go
      // before this one counts or reads any.
      manager->forgetAllClients();
      Name name;
      Name::fromClientKey(kKey, name);
      manager->setClientAuthorization(name, kGXClientAuthorizationStatusAuthorizedAlways, "com.example.settings");
      watch = std::make_unique<GXClientManagerUsageSyncManager>(*manager, silo, Role::Watch, watchEnd, &registry);
      companion =
          std::make_unique<GXClientManagerUsageSyncManager>(*manager, silo, Role::Companion, companionEnd, &registry);
    });
    // Lets through whatever the two constructors queued, so that a test reads the sequence
    // counters at rest.
    settle();
  }
  // The usage sync managers hold a reference to the client manager, so they go first, and in the
  // silo they run in. Where a test has moved the watch into the client manager, its reset here
  // does nothing.
  void TearDown() override {
    silo->sync([&] {
      watch.reset();
      companion.reset();
      delete manager;
    });
  }
  // An empty block returns once the work queued before it has run, but that work may queue more,
  // as when a request makes the other side answer. Four passes follow such a chain; a longer one
  // needs more. Timers are not waited for.
  void settle() {
    for (int i = 0; i < 4; ++i) silo->sync([] {});
  }
  // Reads one time from the record of kKey. A result of -1 means the entry is missing, so tests
  // must not use -1 as a real time.
  double remote(const char* which) {
    double t = -1;
    silo->sync([&] { manager->copyEntry(kKey).get(which, t, -1); });
    return t;
  }
  // A time that is not given leaves its entry out altogether, which is different from an entry of
  // 0. A start alone describes use in progress, a stop alone use that has ended; giving both makes
  // the contradictory pair that the ordering test expects to be refused.
  static plat::ValueRef usage(std::optional<double> start, std::optional<double> stop) {
    plat::ValueRef u = plat::Value::dictionary();
    if (start) u->setEntry("LocationTimeStarted", plat::Value::float64(*start));
    if (stop) u->setEntry("LocationTimeStopped", plat::Value::float64(*stop));
    return u;
  }
  // Runs f in the silo and carries its result out. The result is first default-made and then
  // assigned, so f must return a value of a type that allows both; for a block without a result
  // call silo->sync directly.
  template <class F>
  auto in(F f) {
    decltype(f()) r{};
    silo->sync([&] { r = f(); });
    return r;
  }

  // Declared first, so it is destroyed last, after the link ends and the registry.
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXClientManagerUsageSyncTestSilo");
  std::shared_ptr<plat::paireddevice::MessagingLink::End> watchEnd, companionEnd;
  // The usage sync managers get a plain pointer to this registry, so it must outlive them.
  plat::paireddevice::Registry registry;
  GXClientManager* manager = nullptr;
  std::unique_ptr<GXClientManagerUsageSyncManager> watch, companion;
};

// Only the default paired device speaks for the watch: another one could
// mark apps as using location, or push the sequence number past every
// number the real watch will send.
TEST_F(UsageSyncTest, MessagesFromAnotherPairedDeviceAreDropped) {
  // Read, not assumed: SetUp may already have moved the shared counter.
  const int64_t highest = in([&] { return companion->highestReceivedSequenceNumber(); });
  // The first number is the very next one, which would be accepted from the right device. The
  // second, if it were recorded, would make every later message look old.
  const std::vector<std::pair<int64_t, plat::ValueRef>> messages = {
      {highest + 1, usage(1234, std::nullopt)}, {INT64_MAX, usage(1235, std::nullopt)}};
  for (const auto& [number, data] : messages) {
    companionEnd->inject(kGXUsageSyncChannel,
                         GXClientManagerUsageSyncMessage(
                             kGXUsageSyncMessageUsageUpdateKey,
                             plat::Value::dictionary({{"kGXUsageSyncClientKey", plat::Value::string(kKey)},
                                                      {"kGXUsageSyncUsageKey", data}}),
                             nullptr)
                             .encodeEnvelope(number),
                         /*fromDefaultPairedDevice=*/false);
  }
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), -1);
  EXPECT_FALSE(in([&] { return companion->dirtyUsageSyncState(); }));
  EXPECT_EQ(in([&] { return companion->highestReceivedSequenceNumber(); }), highest);
  // A genuine update afterwards shows that the link does deliver, so the silence above came from
  // the sender check, and that the large number left no mark.
  silo->sync([&] { watch->clientDidChangeUsageData(kKey, usage(777, std::nullopt)); });
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), 777);
}

// A key the companion does not know (a watch-only app) gets its record, but
// the peer cannot grow the store without bound by naming keys.
TEST_F(UsageSyncTest, ClientsNamedOnlyByThePeerAreBounded) {
  auto keys = [&] {
    std::vector<std::string> out;
    silo->sync([&] { manager->clientsStore().getKeys(out); });
    return out.size();
  };
  // Counted after SetUp, so the record of kKey is already included.
  const size_t before = keys();
  // With the limit at 64 this names 164 unknown clients, in one message together with the known
  // one. The limit must hold inside a single payload, so the store may grow by exactly 64.
  const size_t named = GXClientManagerUsageSyncManager::kMaxPeerOnlyClients + 100;
  plat::ValueRef all = plat::Value::dictionary({{kKey, usage(4321, std::nullopt)}});
  for (size_t i = 0; i < named; ++i)
    all->setEntry("com.zarvo.geofixd.bundle-com.example.watchonly" + std::to_string(i), usage(std::nullopt, 5));
  const int64_t highest = in([&] { return companion->highestReceivedSequenceNumber(); });
  companionEnd->inject(kGXUsageSyncChannel,
                       GXClientManagerUsageSyncMessage(kGXUsageSyncMessageResyncResponseKey, all, nullptr)
                           .encodeEnvelope(highest + 1));
  settle();
  EXPECT_EQ(keys(), before + GXClientManagerUsageSyncManager::kMaxPeerOnlyClients);
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), 4321);  // a known client is always updated
  double stop = -1;
  // Client 0 comes first among the unknown ones both by insertion and by sorted name, so it is one
  // of those that got a record before the limit was reached.
  silo->sync([&] {
    manager->copyEntry("com.zarvo.geofixd.bundle-com.example.watchonly0").get("RemoteLocationTimeStopped", stop, -1);
  });
  EXPECT_EQ(stop, 5);

  // Records removed since (here a reset of every client) make room again.
  silo->sync([&] { manager->forgetAllClients(); });
  // This update goes out as highest + 2, because the resync response used highest + 1; a repeated
  // number would be ignored and the test would say nothing about the limit.
  const std::string later = "com.zarvo.geofixd.bundle-com.example.watchonlylater";
  companionEnd->inject(kGXUsageSyncChannel,
                       GXClientManagerUsageSyncMessage(
                           kGXUsageSyncMessageUsageUpdateKey,
                           plat::Value::dictionary({{"kGXUsageSyncClientKey", plat::Value::string(later)},
                                                    {"kGXUsageSyncUsageKey", usage(std::nullopt, 6)}}),
                           nullptr)
                           .encodeEnvelope(highest + 2));
  settle();
  stop = -1;
  silo->sync([&] { manager->copyEntry(later).get("RemoteLocationTimeStopped", stop, -1); });
  EXPECT_EQ(stop, 6);
}

TEST_F(UsageSyncTest, UpdatesAreOrderedBySequenceAndRemoteUseFollowsTheWatch) {
  // A start marks the state dirty and starts remote location.
  silo->sync([&] { watch->clientDidChangeUsageData(kKey, usage(1000, std::nullopt)); });
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), 1000);
  EXPECT_TRUE(in([&] { return companion->dirtyUsageSyncState(); }));
  // The watch's update has been handled by now, so the number is at least 0 and no longer the -1
  // of a fresh pairing.
  const int64_t highest = in([&] { return companion->highestReceivedSequenceNumber(); });
  EXPECT_GE(highest, 0);

  // A message with a number already seen is ignored.
  GXClientManagerUsageSyncMessage stale(
      kGXUsageSyncMessageUsageUpdateKey,
      plat::Value::dictionary({{"kGXUsageSyncClientKey", plat::Value::string(kKey)},
                               {"kGXUsageSyncUsageKey", usage(std::nullopt, 2000)}}),
      nullptr);
  // The number equals the highest handled one, which shows that equal counts as old, not just
  // lower.
  companionEnd->inject(kGXUsageSyncChannel, stale.encodeEnvelope(highest));
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStopped"), -1);
  // Both a start and a stop change nothing.
  companionEnd->inject(kGXUsageSyncChannel,
                       GXClientManagerUsageSyncMessage(kGXUsageSyncMessageUsageUpdateKey,
                                                       plat::Value::dictionary({{"kGXUsageSyncClientKey",
                                                                                 plat::Value::string(kKey)},
                                                                                {"kGXUsageSyncUsageKey",
                                                                                 usage(3000, 3001)}}),
                                                       nullptr)
                           .encodeEnvelope(highest + 1));
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), 1000);
  // The number counts as handled although its contents were refused, so the same envelope sent
  // again would be ignored as a repeat.
  EXPECT_EQ(in([&] { return companion->highestReceivedSequenceNumber(); }), highest + 1);
  // Both ends share this process's counters: the next number goes past the injected one.
  GXDaemonCache::instance()->set(GXClientManagerUsageSyncManager::kNextSequenceKey, highest + 2);

  // The watch goes away: remote use stops once, a resync is owed; near again, it is asked.
  watchEnd->setNearby(false);
  settle();
  // No message carried this stop time, so the test can only ask that it lies after the start at
  // 1000.
  EXPECT_GT(remote("RemoteLocationTimeStopped"), 1000);
  EXPECT_FALSE(in([&] { return companion->dirtyUsageSyncState(); }));
  EXPECT_TRUE(in([&] { return companion->needFullResync(); }));
  watchEnd->setNearby(true);
  settle();
  // The flag drops when the request is sent; the options checked next show that the watch answered
  // it.
  EXPECT_FALSE(in([&] { return companion->needFullResync(); }));
  // The companion asked, and the watch answered with all its usage.
  auto queueOne = [](const plat::ValueRef& o) {
    // Missing options or a missing identifier give an empty text, so the comparisons below fail
    // plainly and no null is dereferenced.
    plat::ValueRef q = o ? o->entry(plat::paireddevice::kOptionQueueOneIdentifier) : nullptr;
    return q ? q->str() : std::string();
  };
  EXPECT_EQ(queueOne(companionEnd->lastSendOptions(kGXUsageSyncChannel)), "kGXUsageSyncResyncRequestQueueIdentifierKey");
  EXPECT_EQ(queueOne(watchEnd->lastSendOptions(kGXUsageSyncChannel)), "kGXUsageSyncResyncResponseQueueIdentifierKey");

  // Re-pairing: the highest received number starts again at -1.
  registry.pair();
  settle();
  // Without this reset, a newly paired watch that numbers its messages from the beginning would
  // have them ignored until it passed the old highest number.
  EXPECT_EQ(in([&] { return companion->highestReceivedSequenceNumber(); }), -1);
}

TEST_F(UsageSyncTest, FailedSendsWaitInTheErrorQueueAndATimeOutIsResentAtOnce) {
  // With the watch out of reach, messages stay waiting on the link, where failWaiting can fail
  // them with a chosen code.
  watchEnd->setNearby(false);
  settle();
  silo->sync([&] {
    watch->promptForClient(kKey, 3, false);
    watch->clientDidChangeUsageData(kKey, usage(5, std::nullopt));
  });
  // The two do not displace each other: the usage update carries a queue-one identifier of its own
  // and the prompt has none.
  EXPECT_EQ(watchEnd->waitingCount(), 2u);
  // Taken before the failure, so the retry is due slightly more than 300 seconds after it; the
  // tolerance of 5 covers the time spent in between.
  const double now = GXCommonGetCurrentReferenceTime();
  watchEnd->failWaiting(1, "no route");
  settle();
  EXPECT_EQ(in([&] { return watch->errorQueueCount(); }), 2u);
  const double armed = in([&] { return watch->retryFireTime(); });
  EXPECT_NEAR(armed, now + 300, 5);
  // Called directly in place of waiting five minutes for the timer.
  silo->sync([&] { watch->drainErrorQueue(); });
  EXPECT_EQ(in([&] { return watch->errorQueueCount(); }), 0u);
  // An emptied queue also disarms the timer, so no retry fires with nothing to send.
  EXPECT_EQ(in([&] { return watch->retryFireTime(); }), GXTimer::kNever);
  EXPECT_EQ(watchEnd->waitingCount(), 2u);  // both handed over again

  // A time-out goes out again at once; a replaced message is not retried.
  watchEnd->failWaiting(plat::paireddevice::kErrorTimedOut, "timed out");
  settle();
  EXPECT_EQ(watchEnd->waitingCount(), 2u);
  EXPECT_EQ(in([&] { return watch->errorQueueCount(); }), 0u);
  // A replaced message has been superseded by a newer one with the same queue-one identifier, so
  // sending it again would bring back outdated data.
  watchEnd->failWaiting(plat::paireddevice::kErrorReplaced, "replaced");
  settle();
  EXPECT_EQ(watchEnd->waitingCount(), 0u);
  EXPECT_EQ(in([&] { return watch->errorQueueCount(); }), 0u);

  // Unpaired: messages are dropped, not queued.
  registry.unpair();
  settle();
  silo->sync([&] { watch->promptForClient(kKey, 3, false); });
  // The link is still down, so a message that had been handed over would show up as waiting.
  EXPECT_EQ(watchEnd->waitingCount(), 0u);
}

TEST_F(UsageSyncTest, OnePromptProviderPerKeyAndRolesAreChecked) {
  silo->sync([&] {
    watch->promptForClient(kKey, 3, true);
    watch->promptForClient(kKey, 3, true);
  });
  settle();
  // Providers are kept by client key, so the second prompt for the same key adds none.
  EXPECT_EQ(in([&] { return companion->promptProviderCount(); }), 1u);
  // Each side now calls a method that belongs to the other role.
  silo->sync([&] {
    companion->clientDidChangeUsageData(kKey, usage(1, std::nullopt));  // not the watch: nothing sent
    watch->requestAuthorizationForRemoteClientWithKey("com.zarvo.geofixd.bundle-other", 3, false);
  });
  EXPECT_EQ(watchEnd->waitingCount(), 0u);
}

// A prompt request the watch sends without a usable key or status is
// logged and dropped: no prompt is shown for it.
TEST_F(UsageSyncTest, MalformedPromptRequestsAreLoggedAndDropped) {
  using V = plat::Value;
  // A null key or status means that the payload lacks that entry; any other value is sent as it
  // stands, wrong type included.
  struct Case {
    const char* name;
    plat::ValueRef key, status;
  };
  // Status is an unsigned 32-bit number, so the range must be checked before narrowing: a plain
  // cast would turn -1 into 4294967295 and 4294967296 into 0. The int64_t in the last case matters
  // too, since UINT32_MAX + 1 in 32-bit arithmetic is already 0, an ordinary status.
  const std::vector<Case> cases = {
      {"no key", nullptr, V::int64(3)},
      {"key not text", V::int64(7), V::int64(3)},
      {"no status", V::string(kKey), nullptr},
      {"status not a number", V::string(kKey), V::string("3")},
      {"negative status", V::string(kKey), V::int64(-1)},
      {"status past 32 bits", V::string(kKey), V::int64(int64_t{UINT32_MAX} + 1)},
  };
  // Raised before each envelope. With a reused number the message would be ignored as a repeat,
  // and the parameter check would not be reached.
  int64_t number = in([&] { return companion->highestReceivedSequenceNumber(); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ValueRef payload = V::dictionary({{"kGXUsageSyncForcePromptKey", V::boolean(true)}});
    if (c.key) payload->setEntry("kGXUsageSyncClientKey", c.key);
    if (c.status) payload->setEntry("kGXUsageSyncAuthorizationStatusKey", c.status);
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    GXLogCapture log;
    companionEnd->inject(kGXUsageSyncChannel,
                         GXClientManagerUsageSyncMessage(kGXUsageSyncMessagePromptKey, payload, nullptr)
                             .encodeEnvelope(++number));
    settle();
    EXPECT_THAT(log.text(), ::testing::HasSubstr("USESYNC: Didn't get an expected parameter"));
    EXPECT_EQ(in([&] { return companion->promptProviderCount(); }), 0u);
  }
}

// Each type goes out with its own send options; only a usage update may
// wait for the companion to wake on its own.
TEST_F(UsageSyncTest, EachMessageTypeCarriesItsSendOptions) {
  // fromWatch tells which end's last options to look at, and an empty queueOne means that the
  // message must carry no such identifier.
  struct Case {
    const char* name;
    std::function<void()> send;
    bool fromWatch;
    std::string queueOne;
    bool nonWaking;
  };
  // The identifiers decide what may replace what: usage updates replace each other only for the
  // same client, while a prompt has none and so does not displace another prompt.
  const std::vector<Case> cases = {
      {"usage update", [&] { watch->clientDidChangeUsageData(kKey, usage(10, std::nullopt)); }, true, "usage-" + kKey,
       true},
      {"prompt", [&] { watch->promptForClient(kKey, 3, false); }, true, "", false},
      {"resync response", [&] { watch->sendAllUsageSyncData(); }, true, "kGXUsageSyncResyncResponseQueueIdentifierKey",
       false},
      {"resync request", [&] { companion->requestFullResync(); }, false, "kGXUsageSyncResyncRequestQueueIdentifierKey",
       false},
  };
  // A missing entry and one that is not a boolean both read as false, so the NonWaking check also
  // passes for messages that leave the option out.
  auto flag = [](const plat::ValueRef& o, const char* key) {
    plat::ValueRef v = o ? o->entry(key) : nullptr;
    return v && v->is(plat::Kind::Boolean) && v->boolValue();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    silo->sync(c.send);
    settle();
    // A resync request makes the watch answer, but on the other end, so the companion's last
    // options are still those of the request.
    plat::ValueRef o = (c.fromWatch ? watchEnd : companionEnd)->lastSendOptions(kGXUsageSyncChannel);
    // Stops here if nothing was sent, since the options are dereferenced below.
    ASSERT_TRUE(o);
    EXPECT_TRUE(flag(o, "EncryptPayload"));
    EXPECT_TRUE(flag(o, "ForceLocalDelivery"));
    EXPECT_EQ(flag(o, "NonWaking"), c.nonWaking);
    plat::ValueRef q = o->entry(plat::paireddevice::kOptionQueueOneIdentifier);
    EXPECT_EQ(q ? q->str() : std::string(), c.queueOne);
  }
}

TEST_F(UsageSyncTest, StartingLogsThePairingAndThePairedDevicesSerialNumber) {
  GXLogCapture log;
  silo->sync([&] {
    // The new companion is fully built before the assignment destroys the fixture's one, so for a
    // moment both hold companionEnd. The capture began after SetUp, so the lines found come from
    // this second start.
    companion = std::make_unique<GXClientManagerUsageSyncManager>(*manager, silo, Role::Companion, companionEnd,
                                                                  &registry);
  });
  const std::string text = log.text();
  // Dereferencing the pairing ID relies on SetUp having paired the registry.
  EXPECT_THAT(text, ::testing::HasSubstr("USESYNC: Our pair is currently " + *registry.pairingID()));
  EXPECT_THAT(text, ::testing::HasSubstr("USESYNC: Paired device serial number FH7WATCH01"));
}

TEST_F(UsageSyncTest, OnTheWatchAClientsUsageChangesReachTheCompanion) {
  // The manager's own usage sync plays the watch; the fixture's companion end hears it.
  silo->sync([&] { manager->setUsageSync(std::move(watch)); });
  Name name;
  Name::fromClientKey(kKey, name);
  // Nothing here calls the usage sync manager directly: the client manager itself must pass the
  // change on, with the time it was given.
  silo->sync([&] { manager->setClientServiceActiveAtTime(name, kGXClientServiceTypeLocation, true, true, 1000); });
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStarted"), 1000);
  silo->sync([&] { manager->setClientServiceActiveAtTime(name, kGXClientServiceTypeLocation, false, true, 1500); });
  settle();
  EXPECT_EQ(remote("RemoteLocationTimeStopped"), 1500);
  // A system service's use stays on the watch.
  const std::string systemKey = "com.zarvo.geofixd.bundle-com.example.system";
  Name system;
  Name::fromClientKey(systemKey, system);
  // The key does not carry this flag, so it is set on the name after parsing.
  system.isSystemService = true;
  silo->sync([&] { manager->setClientServiceActiveAtTime(system, kGXClientServiceTypeLocation, true, true, 2000); });
  settle();
  double t = -1;
  silo->sync([&] { manager->copyEntry(systemKey).get("RemoteLocationTimeStarted", t, -1); });
  EXPECT_EQ(t, -1);
  // A one-shot fix moves the stop time, and the watch tells the companion.
  // The link is held down first: both roles share one manager here, so every
  // delivered update comes back as a change of the companion's own.
  watchEnd->setNearby(false);
  // Taking the link down has effects of its own on the companion; they are over before the log
  // capture starts.
  settle();
  GXLogCapture log;
  silo->sync([&] { manager->updateClientLocation(name, 1); });
  // With the link down nothing reaches the store, so the log line is the evidence that an update
  // was made for this client.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("USESYNC: Enqueued usage update message for client, " + kKey));
}

// A watch extension's authorization request reaches the remote prompt only on a companion.
TEST(RemotePromptTest, AWatchExtensionsRequestPromptsForTheWatchOnlyOnACompanion) {
  // The rows show that both conditions are needed: an ordinary app on a companion gets no
  // provider, and neither does an extension on a device that is not a companion.
  struct Case {
    bool companion;
    bool extension;
    size_t providers;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    plat::ValueRef device = plat::Value::dictionary({{"watch-companion", plat::Value::boolean(c.companion)}});
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, device));
    // Platform information is cached, so it must be forgotten after the plist is written and
    // before the client manager is made; otherwise the manager would decide on a usage sync
    // manager from the previous case's device.
    GXPlatformInfo::resetCachesForTesting();
    std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXRemotePromptTestSilo");
    silo->sync([&] {
      auto* manager = new GXClientManager(silo);
      EXPECT_EQ(manager->usageSync() != nullptr, c.companion);
      // The cast is valid because the silo was made by GXDispatchSilo::create just above; the
      // connection needs that silo's own queue.
      auto* connection = new GXConnection("com.zarvo.geofixd.nobody-listens",
                                          std::static_pointer_cast<GXDispatchSilo>(silo)->queue());
      auto session = std::make_unique<GXDaemonClient>(connection, manager->mutex(), silo);
      session->setClientManager(manager);
      Name name;
      Name::fromClientKey(kKey, name);
      // As with system services, being an extension is a property of the name, not of the key.
      name.isWristkitExtension = c.extension;
      {
        GXMutexGuard guard(*session);
        session->setClientName(name);
      }
      GXNameValuePair status;
      status.set("kGXConnectionMessageStatusKey", 4);
      for (int i = 0; i < 2; ++i)  // a repeat keeps the one provider
        session->handleMessageRequestAuthorization(
            std::make_shared<GXConnectionMessage>("kGXConnectionMessageRequestAuthorization", status));
      // Without a companion there is no usage sync manager to ask, which counts as 0 providers.
      EXPECT_EQ(manager->usageSync() ? manager->usageSync()->promptProviderCount() : 0u, c.providers)
          << c.companion << c.extension;
      // The session was given the manager's mutex and a pointer to the manager, so it has to go
      // first.
      session.reset();
      delete manager;
    });
  }
  // Removes the device description and the cached copy of it, so that tests run later in this
  // process do not see the last case's device.
  std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
  GXPlatformInfo::resetCachesForTesting();
}

}  // namespace

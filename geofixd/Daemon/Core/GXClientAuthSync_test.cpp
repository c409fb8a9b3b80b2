// Authorization sync on a real client manager: the companion's retry queue,
// full syncs and resets over the companion-sync stand-in, and the watch
// applying what it receives to its "clients" store.
#include "geofixd/Daemon/Core/GXClientAuthSync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paireddevice/Registry.h"
#include "platform/paireddevice/SyncCoordinator.h"
#include "platform/paireddevice/SyncStore.h"
#include "platform/plist/Plist.h"
#include "platform/paths/Paths.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using plat::paireddevice::Registry;
using plat::paireddevice::SyncStore;
using Name = GXClientManager_Type::Name;
using Queue = std::map<std::string, int64_t>;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

const std::string kMaps = "com.zarvo.geofixd.bundle-com.example.maps";
const std::string kWatchMaps = "com.zarvo.geofixd.bundle-com.example.maps.watchapp";

// What reaches the watch end of the store, one line a record.
class WatchEndRecorder : public SyncStore::Delegate {
 public:
  std::vector<std::string> seen;
  void note(const char* op, const SyncStore::Bytes& b) {
    auto r = GXCompanionSyncAuthObject::fromData(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (!r) return seen.push_back(std::string(op) + " ?");
    seen.push_back(std::string(op) + " '" + r->clientKey() + "'" +
                   (r->hasAuthMask() ? " " + std::to_string(r->authMask()) : "") +
                   (r->hasNotification() ? " reset" : ""));
  }
  void objectAdded(const SyncStore::Bytes& b) override { note("add", b); }
  void objectUpdated(const SyncStore::Bytes& b) override { note("update", b); }
  void objectDeleted(const SyncStore::Bytes& b) override { note("delete", b); }
  void willUpdate() override {}
  void didUpdate() override {}
  void allObjectsDeleted() override { seen.push_back("deleteAll"); }
  void didCompleteFullSync() override {}
  void encounteredErrorInFullSync(const std::string&) override {}
  void didUnpair() override {}
  void encounteredError(const std::string&, const plat::ValueRef&) override {}
  void sentMessage(const plat::ValueRef&) override {}
  void peerFinishedProcessing(const plat::ValueRef&) override {}
  bool shouldPerformInitialFullSync() override { return false; }
  void didSetupAfterPairing() override {}
  std::vector<SyncStore::Bytes> allObjects() override { return {}; }
};

class AuthSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                      "mobile"));
    // The key map is read once per process, on first use.
    const std::string support = GXDaemonCache::getFrameworkSupportDirectory();
    std::filesystem::create_directories(support);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*plat::Value::dictionary({{kWatchMaps, plat::Value::string(kMaps)}}),
                                    plat::plist::Format::Xml, bytes));
    std::ofstream(support + "/authmap.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto [m, w] = SyncStore::createPair("com.zarvo.private.pewter.location.auth");
    master = m;
    watchEnd = w;
    master->setPaired(true);
    device = registry.pair();
    silo->sync([&] {
      manager = new GXClientManager(silo);
      manager->forgetAllClients();
    });
  }
  void TearDown() override {
    silo->sync([&] {
      sync.reset();
      delete manager;
    });
  }
  void make(GXClientAuthSync::Role role) {
    GXSyncStoreManager::Platform platform{role == GXClientAuthSync::Role::Companion ? master : watchEnd, coordinator,
                                          observer, &registry,
                                          [q = queue](std::function<void()> f) { q->async(std::move(f)); }};
    silo->sync([&] { sync = std::make_unique<GXClientAuthSync>(*manager, silo, role, platform); });
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      queue->sync([] {});
      silo->sync([] {});
    }
  }
  template <class F>
  auto in(F f) {
    decltype(f()) r{};
    silo->sync([&] { r = f(); });
    return r;
  }
  Queue queueNow() {
    return in([&] { return sync->authSyncQueue().value_or(Queue{{"(none)", -1}}); });
  }
  void authorize(const std::string& key, int32_t status) {
    silo->sync([&] {
      Name name;
      Name::fromClientKey(key, name);
      manager->setClientAuthorization(name, status, "com.example.settings");
    });
  }
  static plat::ValueRef context(const std::string& key, int64_t count) {
    return plat::Value::dictionary({{GXClientAuthSync::kContextClientKey, plat::Value::string(key)},
                                    {GXClientAuthSync::kContextRetryCount, plat::Value::int64(count)}});
  }
  // A manager of its own on a device paired with a watch: it makes its own sync.
  GXClientManager* makeCompanion() {
    EXPECT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
                                 plat::Value::dictionary({{"watch-companion", plat::Value::boolean(true)}})));
    GXPlatformInfo::resetCachesForTesting();
    GXClientManager* companion = nullptr;
    silo->sync([&] { companion = new GXClientManager(silo); });
    return companion;
  }
  void dropCompanion(GXClientManager* companion) {
    silo->sync([&] { delete companion; });
    std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
    GXPlatformInfo::resetCachesForTesting();
  }
  bool stateFlag(const char* key) {
    plat::ValueRef s = plat::plist::readFile(device.pairingDataPath + "/Geofixer/AUTH/SyncState");
    return s && s->entry(key) && s->entry(key)->boolValue();
  }
  int64_t storedMask(const std::string& key) {
    return in([&] {
      int64_t mask = -1;
      manager->copyEntry(key).get("Authorization", mask, -1);
      return mask;
    });
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXClientManagerAuthSyncTestSilo");
  std::shared_ptr<GXSilo> queue = GXDispatchSilo::create("AuthSyncStoreQueue");
  std::shared_ptr<SyncStore> master, watchEnd;
  std::shared_ptr<plat::paireddevice::SyncCoordinator> coordinator =
      std::make_shared<plat::paireddevice::SyncCoordinator>("com.zarvo.tandem.locationauth");
  std::shared_ptr<plat::paireddevice::ProgressObserver> observer = std::make_shared<plat::paireddevice::ProgressObserver>();
  Registry registry;
  plat::paireddevice::PairedDevice device;
  GXClientManager* manager = nullptr;
  std::unique_ptr<GXClientAuthSync> sync;
};

TEST_F(AuthSyncTest, TheRetryQueueCountsHandoversAndFallsBackToAFullSync) {
  make(GXClientAuthSync::Role::Companion);  // a fresh pairing: one full sync at once
  EXPECT_EQ(master->fullSyncRequests(), 1);
  EXPECT_TRUE(in([&] { return sync->confirmActionOnPairingNotification(); }) == false);  // confirmed by completion
  EXPECT_TRUE(stateFlag(GXSyncStoreManager::kHandledPairing));
  EXPECT_EQ(queueNow(), Queue{});

  // Delivered on its first handover: gone, and the last one ends the delta.
  silo->sync([&] { sync->addAuthSync(kMaps, 4, false); });
  settle();
  EXPECT_EQ(queueNow(), Queue{});
  EXPECT_FALSE(stateFlag(GXSyncStoreManager::kDeltaSyncInProgress));

  // Two handovers before the first report: the count-0 report keeps it, the count-1 one drops it.
  silo->sync([&] {
    sync->getAuthClientContextForCompanionSync("k");
    sync->getAuthClientContextForCompanionSync("k");
  });
  EXPECT_EQ(queueNow(), (Queue{{"k", 1}}));
  {
    GXLogCapture log;
    silo->sync([&] { sync->authSyncMessageDeliverySucceeded(context("k", 0)); });
    EXPECT_THAT(log.text(), ::testing::HasSubstr("AUTHSYNC: Received message with context k \n"));
  }
  EXPECT_EQ(queueNow(), (Queue{{"k", 1}}));
  silo->sync([&] { sync->authSyncMessageDeliverySucceeded(context("k", 1)); });
  EXPECT_EQ(queueNow(), Queue{});

  // A lower failure count keeps the queue's, arms the timer once.
  silo->sync([&] {
    for (int i = 0; i < 4; ++i) sync->getAuthClientContextForCompanionSync("k");
  });
  const double before = GXCommonGetCurrentReferenceTime();
  silo->sync([&] { sync->authSyncMessageDeliveryFailed(context("k", 1)); });
  EXPECT_EQ(queueNow(), (Queue{{"k", 3}}));
  const double armed = in([&] { return sync->retryFireTime(); });
  EXPECT_NEAR(armed, before + 10, 2);
  silo->sync([&] { sync->authSyncMessageDeliveryFailed(context("k", 7)); });
  EXPECT_EQ(queueNow(), (Queue{{"k", 7}}));
  EXPECT_EQ(in([&] { return sync->retryFireTime(); }), armed);

  // At the timer a key above 10 retries turns everything into one full sync.
  silo->sync([&] {
    for (int i = 0; i < 5; ++i) sync->getAuthClientContextForCompanionSync("k");  // 12
    sync->getAuthClientContextForCompanionSync("other");
  });
  const int fullSyncs = master->fullSyncRequests();
  silo->sync([&] { sync->processAuthSyncQueue(); });
  EXPECT_EQ(master->fullSyncRequests(), fullSyncs + 1);
  EXPECT_EQ(in([&] { return sync->retryFireTime(); }), GXTimer::kNever);
  settle();
  EXPECT_EQ(queueNow(), Queue{});

  // Keys under the limit are resent: known clients with their mask, others deleted.
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedWhenInUse);
  settle();
  master->failChanges("link down");  // the resends fail and stay queued
  silo->sync([&] {
    sync->getAuthClientContextForCompanionSync(kMaps);
    sync->getAuthClientContextForCompanionSync("gone");
    sync->processAuthSyncQueue();
  });
  settle();
  EXPECT_EQ(queueNow(), (Queue{{"gone", 1}, {kMaps, 1}}));
  EXPECT_NE(in([&] { return sync->retryFireTime(); }), GXTimer::kNever);
  master->failChanges("");
  silo->sync([&] { sync->processAuthSyncQueue(); });
  settle();
  EXPECT_EQ(queueNow(), Queue{});
}

// A key past its retries turns the whole queue into one full sync, whichever
// keys come before it: none of them goes out again on its own first.
TEST_F(AuthSyncTest, AKeyPastItsRetriesResendsNoOtherKeyBeforeTheFullSync) {
  make(GXClientAuthSync::Role::Companion);
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedAlways);
  settle();
  silo->sync([&] {
    sync->getAuthClientContextForCompanionSync("com.example.an-early-gone-key");
    sync->getAuthClientContextForCompanionSync(kMaps);
    for (int i = 0; i < 12; ++i) sync->getAuthClientContextForCompanionSync("zz-last");  // count 11
  });
  GXLogCapture log;
  const int fullSyncs = master->fullSyncRequests();
  silo->sync([&] { sync->processAuthSyncQueue(); });
  settle();
  EXPECT_EQ(master->fullSyncRequests(), fullSyncs + 1);
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("has been removed")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("again")));
  EXPECT_EQ(queueNow(), Queue{});
}

TEST_F(AuthSyncTest, FullSyncsCarryPendingResetsAndReportsBeforeAnyFullSyncAreNotTracked) {
  // A stored state with nothing to resume: no full sync at start.
  {
    std::filesystem::create_directories(device.pairingDataPath + "/Geofixer/AUTH");
    std::vector<uint8_t> bytes;
    plat::plist::encode(*plat::Value::dictionary({{GXSyncStoreManager::kHandledPairing, plat::Value::boolean(true)},
                                                  {GXSyncStoreManager::kFullSyncInProgress, plat::Value::boolean(false)},
                                                  {GXSyncStoreManager::kDeltaSyncInProgress, plat::Value::boolean(false)},
                                                  {GXSyncStoreManager::kHandledReset, plat::Value::boolean(true)}}),
                        plat::plist::Format::Binary, bytes);
    std::ofstream(device.pairingDataPath + "/Geofixer/AUTH/SyncState", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  make(GXClientAuthSync::Role::Companion);
  EXPECT_EQ(master->fullSyncRequests(), 0);
  EXPECT_EQ(queueNow(), (Queue{{"(none)", -1}}));
  // Not tracked: count 0, the report is logged as missing, the delta stays set.
  plat::ValueRef c = in([&] { return sync->getAuthClientContextForCompanionSync("k"); });
  int64_t count = -1;
  c->entry(GXClientAuthSync::kContextRetryCount)->numberAs(count);
  EXPECT_EQ(count, 0);
  silo->sync([&] { sync->addAuthSync(kMaps, 4, false); });
  settle();
  EXPECT_TRUE(stateFlag(GXSyncStoreManager::kDeltaSyncInProgress));
  silo->sync([&] { sync->authSyncMessageDeliveryFailed(context("k", 0)); });
  EXPECT_EQ(in([&] { return sync->retryFireTime(); }), GXTimer::kNever);

  // A reset pending when the records are built goes first; completion confirms it.
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedAlways);
  silo->sync([&] {
    sync->resendResetNotification();  // count 1, also sent on its own
  });
  settle();
  std::vector<GXCompanionSyncAuthObject> records = in([&] { return sync->getAllAuthSync(); });
  ASSERT_GE(records.size(), 2u);
  EXPECT_TRUE(records[0].hasNotification());
  EXPECT_EQ(records[0].clientKey(), "");
  EXPECT_EQ(records[1].clientKey(), kMaps);
  EXPECT_EQ(records[1].authMask(), 4u);
  EXPECT_EQ(in([&] { return sync->resetNotificationCount(); }), 1);
  EXPECT_FALSE(stateFlag(GXSyncStoreManager::kHandledReset));
  silo->sync([&] { sync->didCompleteFullAuthSync(); });
  EXPECT_EQ(in([&] { return sync->resetNotificationCount(); }), 0);
  EXPECT_TRUE(stateFlag(GXSyncStoreManager::kHandledReset));
  // Without a pending reset the first record is the global one.
  records = in([&] { return sync->getAllAuthSync(); });
  EXPECT_FALSE(records.at(0).hasNotification());
  EXPECT_EQ(records.at(0).authMask(), 1u);  // location services on

  // One more reset asked while a sync ran: the completion sends it once more and leaves 1.
  silo->sync([&] {
    sync->resendResetNotification();
    sync->resendResetNotification();
  });
  EXPECT_EQ(in([&] { return sync->resetNotificationCount(); }), 2);
  silo->sync([&] { sync->didCompleteFullAuthSync(); });
  EXPECT_EQ(in([&] { return sync->resetNotificationCount(); }), 1);

  // A reset delivered on a later handover (count 2 in queue and context) is confirmed and dropped.
  silo->sync([&] { sync->startAuthFullSync(); });
  settle();
  silo->sync([&] {
    for (int i = 0; i < 3; ++i) sync->getNotificationContextForCompanionSync(GXCompanionSyncAuthObject::RESET);
    sync->store()->sendingResetNotification();
  });
  EXPECT_EQ(queueNow(), (Queue{{GXClientAuthSync::kResetKey, 2}}));
  EXPECT_FALSE(stateFlag(GXSyncStoreManager::kHandledReset));
  silo->sync([&] { sync->authSyncMessageDeliverySucceeded(context(GXClientAuthSync::kResetKey, 2)); });
  EXPECT_EQ(queueNow(), Queue{});
  EXPECT_TRUE(stateFlag(GXSyncStoreManager::kHandledReset));
  EXPECT_FALSE(in([&] { return sync->getNotificationContextForCompanionSync(7); }));
}

TEST_F(AuthSyncTest, TheWatchAppliesMasksClearsAndTheKeyMapAndACompanionIgnoresAReset) {
  make(GXClientAuthSync::Role::Watch);
  EXPECT_EQ(GXClientAuthSync::mapKeyForward(kWatchMaps), kMaps);
  EXPECT_EQ(GXClientAuthSync::mapKeyInverse(kMaps), kWatchMaps);
  struct Case {
    uint32_t mask;
    int64_t stored;  // the mask the status leaves in the record
  } cases[] = {{5, 1}, {4, 4}, {2, 2}, {1, 1}, {3, 1}};
  for (const Case& c : cases) {
    silo->sync([&] { sync->addAuth(kWatchMaps, c.mask, false); });  // mapped to the local key
    EXPECT_EQ(storedMask(kMaps), c.stored) << c.mask;
  }
  EXPECT_EQ(GXClientAuthSync::statusForMask(0), kGXClientAuthorizationStatusNotDetermined);
  silo->sync([&] { sync->updateAuth(kMaps, 4, true); });  // clear wins over the mask
  EXPECT_EQ(storedMask(kMaps), -1);
  EXPECT_FALSE(in([&] { return manager->copyEntry(kMaps).hasKey("SupportedAuthorizationMask"); }));

  // The global record sets location services and makes no client.
  silo->sync([&] { sync->addAuth("", 0, false); });
  EXPECT_EQ(GXCommonGetLocationServicesState(), 0);
  EXPECT_FALSE(in([&] { return manager->copyEntry("").hasKey("Authorization"); }));
  silo->sync([&] { sync->addAuth("", 1, false); });
  EXPECT_EQ(GXCommonGetLocationServicesState(), 1);

  // Records arriving through the store.
  silo->sync([&] {
    sync.reset();
  });
  make(GXClientAuthSync::Role::Companion);
  silo->sync([&] { sync->addAuth(kMaps, 4, false); });  // not the watch: nothing
  EXPECT_EQ(storedMask(kMaps), -1);
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedAlways);
  silo->sync([&] { sync->receiveResetNotification(); });
  EXPECT_EQ(storedMask(kMaps), 4);
}

// A record without a client entry that failed its first handover is sent
// again as what it was, not as a client delete.
TEST_F(AuthSyncTest, RetriedResetAndGlobalRecordsAreSentAgainAsThemselves) {
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"reset", [&] { sync->resendResetNotification(); }, "add '' 1 reset"},
      {"location services off",
       [&] {
         ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0",
                                           plat::Value::boolean(false), "mobile"));
         manager->checkLocationServicesEnabledState();
         sync->addGlobalAuthSync(0);  // what the manager's own sync is handed on that change
       },
       "add '' 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(device.pairingDataPath + "/Geofixer/AUTH");  // a fresh pairing tracks handovers
    make(GXClientAuthSync::Role::Companion);
    auto watch = std::make_shared<WatchEndRecorder>();
    watchEnd->setDelegate(watch, [q = queue](std::function<void()> f) { q->async(std::move(f)); });
    master->failChanges("link down");
    silo->sync(c.send);
    settle();
    const bool reset = c.expected.ends_with("reset");
    if (reset) {
      EXPECT_FALSE(stateFlag(GXSyncStoreManager::kHandledReset));
    }
    EXPECT_EQ(watch->seen, std::vector<std::string>{});
    master->failChanges("");
    silo->sync([&] { sync->processAuthSyncQueue(); });  // the retry timer
    settle();
    EXPECT_EQ(watch->seen, std::vector<std::string>{c.expected});
    EXPECT_EQ(queueNow(), Queue{});
    if (reset) {
      EXPECT_TRUE(stateFlag(GXSyncStoreManager::kHandledReset));
    }
    silo->sync([&] { sync.reset(); });
  }
}

// A client key from the peer that is no text cannot be a key of the clients
// store, whose file would then never be written again.
TEST_F(AuthSyncTest, ARecordWhoseKeyIsNoTextLeavesTheClientsStoreWritable) {
  make(GXClientAuthSync::Role::Watch);
  master->addObject({0x0A, 0x02, 0xC0, 0x80, 0x10, 0x04, 0x18, 0x00}, nullptr);
  settle();
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedAlways);
  plat::ValueRef onDisk = plat::plist::readFile(GXDaemonCache::getCacheDirectory() + "clients.plist");
  ASSERT_TRUE(onDisk);
  EXPECT_TRUE(onDisk->entry(kMaps));
  EXPECT_EQ(onDisk->size(), 1u);
}

// A peer key that names no client grants nothing: the grant would land on a
// record under another key, which the peer can never clear again.
TEST_F(AuthSyncTest, ARecordWhoseKeyNamesNoClientGrantsNothing) {
  make(GXClientAuthSync::Role::Watch);
  authorize(kMaps, kGXClientAuthorizationStatusAuthorizedAlways);
  for (const char* key : {"com.zarvo.geofixd.bundle-", "com.zarvo.geofixd.executable-"}) {
    GXCompanionSyncAuthObject r(key);
    r.setAuthMask(4);
    r.setClearClient(false);
    const std::string bytes = r.data();
    GXLogCapture log;
    master->addObject(SyncStore::Bytes(bytes.begin(), bytes.end()), nullptr);
    settle();
    EXPECT_THAT(log.text(), ::testing::HasSubstr("names no client")) << key;
  }
  plat::ValueRef onDisk = plat::plist::readFile(GXDaemonCache::getCacheDirectory() + "clients.plist");
  ASSERT_TRUE(onDisk);
  std::vector<std::string> keys;
  for (const auto& [k, v] : onDisk->entries()) keys.push_back(k);
  EXPECT_EQ(keys, std::vector<std::string>{kMaps});
  EXPECT_EQ(storedMask(kMaps), 4);
}

// The companion's changes reach the watch as store records: an update
// replaces the mask or clears the client, a delete forgets it, and a full
// sync first deletes every object, then adds what the companion holds.
TEST_F(AuthSyncTest, TheWatchAppliesUpdatesDeletesAndAFullSyncArrivingThroughTheStore) {
  make(GXClientAuthSync::Role::Watch);
  auto record = [](const std::string& key, uint32_t mask, bool clear) {
    GXCompanionSyncAuthObject r(key);
    r.setAuthMask(mask);
    r.setClearClient(clear);
    const std::string bytes = r.data();
    return SyncStore::Bytes(bytes.begin(), bytes.end());
  };
  const std::string kNotes = "com.zarvo.geofixd.bundle-com.example.notes";
  master->addObject(record(kWatchMaps, 4, false), nullptr);
  settle();
  ASSERT_EQ(storedMask(kMaps), 4);
  master->updateObject(record(kWatchMaps, 2, false), nullptr);
  settle();
  EXPECT_EQ(storedMask(kMaps), 2);
  master->updateObject(record(kWatchMaps, 4, true), nullptr);
  settle();
  EXPECT_EQ(storedMask(kMaps), -1);
  master->updateObject(record(kWatchMaps, 4, false), nullptr);
  settle();
  ASSERT_EQ(storedMask(kMaps), 4);
  master->deleteObject(record(kWatchMaps, 0, false), nullptr);
  settle();
  EXPECT_FALSE(in([&] { return manager->isKnownClientKey(kMaps); }));

  master->addObject(record(kWatchMaps, 4, false), nullptr);
  settle();
  ASSERT_EQ(storedMask(kMaps), 4);
  class Companion : public WatchEndRecorder {
   public:
    std::vector<SyncStore::Bytes> objects;
    std::vector<SyncStore::Bytes> allObjects() override { return objects; }
  };
  auto companion = std::make_shared<Companion>();
  companion->objects = {record(kNotes, 1, false)};
  master->setDelegate(companion, [q = queue](std::function<void()> f) { q->async(std::move(f)); });
  master->setNeedsFullSync();
  settle();
  EXPECT_FALSE(in([&] { return manager->isKnownClientKey(kMaps); }));
  EXPECT_EQ(storedMask(kNotes), 1);
}

TEST_F(AuthSyncTest, TheWatchDeletesAClientUnderItsMappedKey) {
  make(GXClientAuthSync::Role::Watch);
  for (const std::string& deleted : {kWatchMaps, kMaps}) {
    silo->sync([&] { sync->addAuth(kWatchMaps, 4, false); });
    ASSERT_EQ(storedMask(kMaps), 4);
    silo->sync([&] { sync->deleteAuth(deleted); });
    EXPECT_EQ(storedMask(kMaps), -1) << deleted;
  }
}

// A client whose supported mask turns empty is forgotten on the paired watch
// too, like any other removed client.
TEST_F(AuthSyncTest, AClientLeftWithoutASupportedMaskIsDeletedOnTheWatchToo) {
  ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
                               plat::Value::dictionary({{"watch-companion", plat::Value::boolean(true)}})));
  GXPlatformInfo::resetCachesForTesting();
  GXClientManager* companion = nullptr;
  silo->sync([&] { companion = new GXClientManager(silo); });
  Name name;
  Name::fromClientKey(kMaps, name);
  silo->sync([&] {
    companion->setClientAuthorization(name, kGXClientAuthorizationStatusAuthorizedAlways, "com.example.settings");
  });
  GXLogCapture log;
  silo->sync([&] { companion->updateClientAllowableAuthorizationMask(name, 0); });
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr("empty supported authorization mask; forgetting it"));
  EXPECT_THAT(text, ::testing::HasSubstr("AUTHSYNC: deleteObject: " + kMaps + "\n"));
  EXPECT_FALSE(in([&] { return companion->copyEntry(kMaps).hasKey("Authorization"); }));
  silo->sync([&] { delete companion; });
  std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
  GXPlatformInfo::resetCachesForTesting();
}

// The peer deleting every object leaves no client counted as using location:
// those counts decide what the status indicator and app reports show.
TEST_F(AuthSyncTest, DeletingAllObjectsOnTheWatchForgetsTheClientsUsingLocation) {
  make(GXClientAuthSync::Role::Watch);
  silo->sync([&] {
    Name name;
    Name::fromClientKey(kMaps, name);
    GXClientManager_Type::Location location;
    location.active = true;
    manager->setClientLocation(name, location);
  });
  std::set<std::string> using_;
  ASSERT_TRUE(in([&] { return manager->copyNonSystemLocationClients(using_); }));
  ASSERT_TRUE(in([&] { return manager->isKnownClientKey(kMaps); }));
  silo->sync([&] { sync->deleteAllAuth(); });
  EXPECT_FALSE(in([&] { return manager->copyNonSystemLocationClients(using_); }));
  EXPECT_FALSE(in([&] { return manager->isKnownClientKey(kMaps); }));
}

// Forgetting every client (a reset of all clients) empties the watch too.
TEST_F(AuthSyncTest, ForgettingAllClientsAsksForAFullSyncOfTheWatch) {
  GXClientManager* companion = makeCompanion();
  GXLogCapture log;
  silo->sync([&] { companion->forgetAllClients(); });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("AUTHSYNC: Begin auth full-sync"));
  dropCompanion(companion);
}

// A location bundle gone from disk is dropped by the migration on the paired
// watch too, as every other removal is.
TEST_F(AuthSyncTest, AMigrationDeletesAGoneBundleOnTheWatchToo) {
  GXClientManager* companion = makeCompanion();
  const Name gone("", "", plat::paths::map("/System/Library/LocationBundles/Gone.bundle"));
  const std::string key = gone.getClientKey();
  silo->sync([&] {
    companion->setClientAuthorization(gone, kGXClientAuthorizationStatusAuthorizedAlways, "com.example.settings");
  });
  ASSERT_TRUE(in([&] { return companion->copyEntry(key).hasKey("Authorization"); }));
  GXLogCapture log;
  silo->sync([&] { companion->performMigration(); });
  EXPECT_THAT(log.text(), ::testing::HasSubstr("AUTHSYNC: deleteObject: " + key + "\n"));
  EXPECT_TRUE(in([&] { return companion->copyEntry(key).isEmpty(); }));
  dropCompanion(companion);
}

}  // namespace

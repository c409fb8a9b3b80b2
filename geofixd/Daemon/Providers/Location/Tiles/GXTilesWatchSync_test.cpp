/*
 * Drives GXTilesWatchSync through a tiles manager and checks what crosses a linked pair of sync
 * stores: the manager gets the master end, and a recording delegate stands in for the watch at the
 * other. Pairing, coordinator and registry are replaced by components that the fixture installs
 * before the manager exists, so a test sets its cache values, tables and store flags first and
 * then makes the manager. Work on the manager runs inside its silo; results that arrive later are
 * polled with eventually. The sync state, the clean mark and the pairing identifier live in the
 * process-wide daemon cache, which is how a restart can be played by replacing the manager. Most
 * tests take the companion's part; some switch the role and call the watch's operations directly.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesWatchSync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <cmath>
#include <algorithm>
#include <set>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestTileServer.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTilesManagerFixture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/companionsync/Facilities.h"
#include "platform/device/DeviceInfo.h"
#include "platform/power/PowerRegistry.h"
#include "platform/syslog/testing/SyslogCapture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using namespace GXTilesManager_Type;
using plat::companionsync::SyncObject;
using plat::paireddevice::SyncStore;
using plat::testing::eventually;
using time_point = GXWifiAccessPointLocationService::time_point;

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Turns seconds of reference time into the service's own time type, so stored stamps can be
// compared with the doubles a test started from.
time_point at(double s) { return time_point(time_point::duration(s)); }

// The watch's end of the store: records what arrived, in order.
class WatchEnd : public SyncStore::Delegate {
 public:
  using Bytes = SyncStore::Bytes;
  // One delivery. The transactions are the names held by the process at that moment; a deleteAll
  // entry has an empty identifier, no properties and no names.
  struct Seen {
    std::string operation;
    SyncObject object;
    std::vector<std::string> transactions;
  };
  // Returns a copy made under the lock, so a test can poll while a delivery is being recorded and
  // can then index its copy freely.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  void objectAdded(const Bytes& o) override { record("add", o); }
  void objectUpdated(const Bytes& o) override { record("update", o); }
  void objectDeleted(const Bytes& o) override { record("delete", o); }
  void willUpdate() override {}
  void didUpdate() override {}
  // Recorded like an operation, so a test can see that the old copy was cleared before the first
  // object of a full sync.
  void allObjectsDeleted() override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({"deleteAll", SyncObject("", nullptr), {}});
  }
  void didCompleteFullSync() override {}
  void encounteredErrorInFullSync(const std::string&) override {}
  void didUnpair() override {}
  void encounteredError(const std::string&, const plat::ValueRef&) override {}
  void sentMessage(const plat::ValueRef&) override {}
  void peerFinishedProcessing(const plat::ValueRef&) override {}
  bool shouldPerformInitialFullSync() override { return false; }
  void didSetupAfterPairing() override {}
  std::vector<Bytes> allObjects() override { return {}; }

 private:
  // The three object callbacks end here. A failed ASSERT leaves just this function: bytes that do
  // not decode fail the running test but add no entry to seen_.
  void record(const char* op, const Bytes& bytes) {
    auto object = SyncObject::decode(bytes);
    ASSERT_TRUE(object.ok()) << object.status().toString();
    // Delivered inline, so inside the sender's call: what it holds now.
    std::vector<std::string> names;
    for (const auto& t : plat::power::heldTransactions()) names.push_back(t.name);
    // Taken after the names are collected, so the power registry is not called with this lock
    // held.
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({op, *object, names});
  }
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class WatchSyncTest : public GXTilesManagerFixture {
 protected:
  // Prepares a companion with no active watch. No manager is made here: storePaired, holdAcks and
  // cached values can still be changed, and take effect when make, makeIndexed or restart runs the
  // store factory.
  void SetUp() override {
    GXTilesManagerFixture::SetUp();
    wifiTables = true;
    setCompanion(true);
    // The cache outlives a test. A state of 4 left by an earlier one would make the next manager
    // start as already synced.
    for (const char* key : {GXTilesWatchSync::kStateKey, GXTilesWatchSync::kCleanKey, GXTilesWatchSync::kPairingIdKey})
      GXDaemonCache::instance()->remove(key, -1);
    // The Wi-Fi tables are shared by the whole process too, so leftover tiles would appear in the
    // next test's index and in its full syncs.
    for (const GXWifiTileHeaderEntry& header : service.selectAllTileHeaders()) service.deleteByTileId(header.getTileId());
    plat::paireddevice::Registry::shared().setActiveDevice(std::nullopt);
    coordinator = std::make_shared<plat::paireddevice::SyncCoordinator>(GXTilesWatchSync::kPairedSyncServiceName);
    observer = std::make_shared<plat::paireddevice::ProgressObserver>();
    plat::companionsync::Component store;
    store.syncObject = true;
    // Runs again for a manager made by restart and then gives a fresh pair. Calls, batches and
    // full sync requests counted on master therefore begin at zero after a restart.
    store.syncStore = [this](const plat::companionsync::StoreOptions& options) {
      EXPECT_EQ(options.serviceName, GXTilesWatchSync::kChannel);
      EXPECT_TRUE(options.master);
      auto pair = SyncStore::createPair(options.serviceName);
      std::lock_guard<std::mutex> lock(mutex);
      master = pair.first;
      watchStore = pair.second;
      // The executor runs the callback on the spot, within the sender's call. The delegate itself
      // is kept over restarts, so its list goes on growing while master's counts start anew.
      watchStore->setDelegate(watchEnd, [](std::function<void()> f) { f(); });
      master->setPaired(storePaired);
      if (holdAcks) master->holdAcknowledgements(true);
      return master;
    };
    plat::companionsync::installComponentForTesting("store", store);
    plat::companionsync::Component pairing;
    pairing.syncCoordinator = [this](const std::string&) { return coordinator; };
    pairing.progressObserver = [this] { return observer; };
    plat::companionsync::installComponentForTesting("pairing", pairing);
    plat::companionsync::Component registry;
    registry.registry = &plat::paireddevice::Registry::shared();
    plat::companionsync::installComponentForTesting("registry", registry);
  }
  // The factories captured this fixture, so they are replaced by empty components before it is
  // destroyed; the device file then goes back to a device that is no companion.
  void TearDown() override {
    GXTilesManagerFixture::TearDown();
    for (const char* name : {"store", "pairing", "registry"}) plat::companionsync::installComponentForTesting(name, {});
    setCompanion(false);
  }
  // Writing the file is not enough: GXPlatformInfo caches what it read, so the caches are dropped
  // for the new value to be seen.
  static void setCompanion(bool companion) {
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath,
                                 plat::Value::dictionary({{"watch-companion", plat::Value::boolean(companion)}})));
    GXPlatformInfo::resetCachesForTesting();
  }
  // A restart: the manager goes and a new one starts over the same cache.
  void restart() {
    // Client and manager are released inside the silo, where the tests also make their calls on
    // the manager, so no block of the silo runs half way through the release.
    silo->sync([&] {
      client.reset();
      manager.reset();
    });
    makeIndexed();
  }
  // Paired before the process started, the sync done and clean.
  void startPairedAndSynced() {
    // Must run before the manager is made. The three cache entries belong together: state 4 says
    // the sync is done, the mark says nothing is outstanding, and the identifier must equal the
    // active device's, since a different one counts as a new watch and starts a full sync.
    const auto device = plat::paireddevice::Registry::shared().pair();
    GXDaemonCache::instance()->set(GXTilesWatchSync::kStateKey, 4LL);
    GXDaemonCache::instance()->set(GXTilesWatchSync::kCleanKey, true);
    GXDaemonCache::instance()->set(GXTilesWatchSync::kPairingIdKey, device.pairingID);
    storePaired = true;
  }

  // Names a tile by its southwest corner in ten-thousandths of a degree, shifted to be positive.
  // For (37.30, -122.00) x is 58 * 10000 = 580000 and y is 127.3 * 10000 = 1273000. Rounding
  // matters because a product may land just under the whole number, and a plain cast would then
  // give the neighbouring value.
  static TileId wifiId(double latitude, double longitude) {
    return TileId(kTileTypeWifi, static_cast<int32_t>(std::lround((longitude + 180) * 10000)),
                  static_cast<int32_t>(std::lround((latitude + 90) * 10000)));
  }
  // The generator's bytes of a Wi-Fi tile of `id` with two access points.
  std::string tileBytes(const TileId& id, int salt = 1) {
    // Besides returning the bytes, this leaves the file at gen/<y>_<x>, for example
    // gen/1273000_580000, which seed, the import row and the download test use. The salt is the
    // last digit of the first access point's address, so it has to be a single digit.
    char header[300];
    std::snprintf(header, sizeof header, "{'y': %d, 'x': %d, 'corner': (%.6f, %.6f), 'input_points': 2}", id.tileY,
                  id.tileX, id.getSouthwestLatitude(), id.getSouthwestLongitude());
    const std::string path = root + "/gen/" + std::to_string(id.tileY) + "_" + std::to_string(id.tileX);
    writeTile(path, "t.wifi_tile([('02:00:00:00:00:0" + std::to_string(salt) +
                        "', (1, 2, 3, 4)), ('02:00:00:00:01:02', (5, 6, 7, 8))], header=" + header + ")");
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A Wi-Fi tile in the tables with the given access time.
  void seed(const TileId& id, double accessTime) {
    // Called for the file it leaves, not for the bytes: the service reads the tile from that path.
    tileBytes(id);
    ASSERT_TRUE(service.saveWifiTileAccessPointEntries(
        root + "/gen/" + std::to_string(id.tileY) + "_" + std::to_string(id.tileX), at(accessTime)));
  }
  // Sets the last location directly, with an accuracy of 50 and the present time. A full sync
  // chooses its current tiles around this place.
  void locateAt(double latitude, double longitude) {
    GXClientLocation location;
    location.coordinate = {latitude, longitude};
    location.horizontalAccuracy = 50;
    location.timestamp = GXCommonGetCurrentReferenceTime();
    silo->sync([&] { manager->TEST_setLastLocation(location); });
  }
  // The reference points into the present manager, so it must be fetched again after a restart and
  // used on the silo.
  GXTilesWatchSync& sync() { return manager->watchSync(); }
  int64_t syncState() { return in([&] { return sync().state(); }); }
  // Starts from -99 so that a missing entry is not mistaken for the stored -1 of an unpaired
  // device.
  static long long cachedState() {
    long long s = -99;
    GXDaemonCache::instance()->get(GXTilesWatchSync::kStateKey, s, -1);
    return s;
  }
  // A missing mark reads as dirty, so a test that expects true needs it to have been written.
  static bool clean() {
    bool c = false;
    GXDaemonCache::instance()->get(GXTilesWatchSync::kCleanKey, c, -1);
    return c;
  }
  // Writes each send as "operation event identifier", for example "update 16 Control". The event
  // number comes from the context sent along with the object; 0 means it had none, and "?" an
  // object that did not decode.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& c : master->calls()) {
      auto object = SyncObject::decode(c.object);
      int32_t event = 0;
      if (plat::ValueRef e = c.context->entry("Event")) e->numberAs(event);
      out.push_back(c.operation + " " + std::to_string(event) + " " + (object.ok() ? object->identifier : "?"));
    }
    return out;
  }
  // The expected form of one line of calls(); the two must build their text alike. The tests use 1
  // for an add, 2 for an update and 3 for a delete.
  static std::string call(const char* op, int event, const TileId& id) {
    return std::string(op) + " " + std::to_string(event) + " " + id.serialize();
  }
  // Names come in directory order, unsorted, and a missing directory gives an empty list. Entries
  // that begin with a dot are skipped, which covers "." and "..".
  std::vector<std::string> tileFiles() {
    std::vector<std::string> out;
    if (DIR* d = ::opendir((root + "/tiles").c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }

  // Works on the process-wide repositories, so a test can put tiles in place before the manager
  // exists, change rows behind its back and read what it saved.
  GXWifiAccessPointLocationService service{&GXWifiAccessPointLocationRepository::instance(),
                                           &GXWifiTileHeaderDatabase::instance(), &GXWifiTileRepository::instance()};
  std::mutex mutex;
  // Read by the store factory, like holdAcks: changing either affects the next store made, not the
  // present one.
  bool storePaired = false;
  // With acknowledgements held, a test decides when the next queued event may go, and can look at
  // the queue and the clean mark in between.
  bool holdAcks = false;
  std::shared_ptr<WatchEnd> watchEnd = std::make_shared<WatchEnd>();
  std::shared_ptr<SyncStore> master;
  std::shared_ptr<SyncStore> watchStore;
  std::shared_ptr<plat::paireddevice::SyncCoordinator> coordinator;
  std::shared_ptr<plat::paireddevice::ProgressObserver> observer;
};

// The states seen here are -1 while unpaired, 2 while the pairing waits for its sync and 4 when
// that sync is done. Each is checked in the object and in the cache, since a restart has just the
// cache to go by.
TEST_F(WatchSyncTest, PairingWaitsForBothCallbacksMovesForwardAndSurvivesRestarts) {
  makeIndexed();
  EXPECT_EQ(syncState(), -1);
  EXPECT_EQ(cachedState(), -1);
  EXPECT_EQ(master->messageTimeToLive(), 604800);
  EXPECT_TRUE(master->wantsClientAcknowledgements());
  // With a restriction the sync waits for the coordinator's start command. The last part sets it
  // to 0, and there the sync starts without one.
  coordinator->setSyncRestriction(1);
  plat::paireddevice::Registry::shared().pair();
  // The store's set-up alone does not start the sync: the group waits for both.
  master->announceSetupAfterPairing();
  ASSERT_TRUE(eventually([&] { return syncState() == 2; }));
  // Lets posted work run first; without it the zero below could merely mean that a wrongly started
  // sync had not got going yet.
  settle();
  EXPECT_EQ(master->fullSyncRequests(), 0);
  EXPECT_EQ(cachedState(), 2);
  coordinator->sendStartSyncCommand();  // 1 would go backwards: stays 2, then the sync
  ASSERT_TRUE(eventually([&] { return syncState() == 4; }));
  EXPECT_EQ(master->fullSyncRequests(), 1);
  EXPECT_EQ(cachedState(), 4);
  // No tile is current, so the single batch is the closing one, marked 1. Batches with more to
  // follow are marked 0.
  EXPECT_EQ(master->batchStates(), std::vector<int>{1});
  EXPECT_EQ(coordinator->completions(), 1);  // the pairing sync held the trap
  EXPECT_TRUE(clean());
  EXPECT_FALSE(in([&] { return sync().hasBundleLocationRequest(); }));  // ended when the batch began
  // Ends the trap, which keeps events for the watch waiting during the pairing sync. The observer
  // reports asynchronously, hence the polling.
  observer->setState(4);
  ASSERT_TRUE(eventually([&] { return !in([&] { return sync().syncTrap(); }); }));
  // Only forward unless forced.
  silo->sync([&] {
    // From 4, a plain move to 3 is ignored, while the forced move to 2 is taken.
    sync().setWatchPairedStatus(3, false);
    EXPECT_EQ(sync().state(), 4);
    sync().setWatchPairedStatus(2, true);
    EXPECT_EQ(sync().state(), 2);
    // Back to 4, the state the restart below has to find in the cache.
    sync().setWatchPairedStatus(4, false);
  });

  // A restart with the same watch keeps the state and syncs nothing.
  storePaired = true;
  restart();
  EXPECT_EQ(syncState(), 4);
  settle();
  // Counted on the new store, so the request of the first run is not included.
  EXPECT_EQ(master->fullSyncRequests(), 0);
  // A new watch (a new pairing identifier) is synced at once: no restriction now.
  coordinator->setSyncRestriction(0);
  const auto device = plat::paireddevice::Registry::shared().pair();
  restart();
  ASSERT_TRUE(eventually([&] { return !master->batchStates().empty(); }));
  EXPECT_GE(master->fullSyncRequests(), 1);
  ASSERT_TRUE(eventually([&] { return syncState() == 4 && !in([&] { return sync().inFullSync(); }); }));
  // The new identifier must have replaced the old one, or the next restart would take this watch
  // for a new one again.
  std::string cachedId;
  GXDaemonCache::instance()->get(GXTilesWatchSync::kPairingIdKey, cachedId, -1);
  EXPECT_EQ(cachedId, device.pairingID);
}

// Covers three ways out of the settled state: a mark left dirty by the last run, a full sync that
// fails and an unpairing.
TEST_F(WatchSyncTest, ADirtyRestartSyncsAtTheFirstUnlockAFailureReachesTheCoordinatorAndAnUnpairResets) {
  startPairedAndSynced();
  // State and pairing identifier still match the device, so the mark alone is what calls for the
  // full sync.
  GXDaemonCache::instance()->set(GXTilesWatchSync::kCleanKey, false);  // an acknowledgement was still missing
  make(true);  // locked since start
  settle();
  // The tiles cannot be read yet, so the need for a sync is remembered in a flag instead of being
  // acted on.
  EXPECT_TRUE(in([&] { return sync().fullSyncOnFirstUnlock(); }));
  EXPECT_EQ(master->fullSyncRequests(), 0);
  // Changed before the notification is delivered, so that a handler which asks for the lock state
  // finds the device unlocked.
  state->locked = false;
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  ASSERT_TRUE(eventually([&] { return master->fullSyncRequests() == 1; }));
  // State 4 alone proves nothing here, as the cache already held it; the end of the full sync has
  // to be waited for as well.
  ASSERT_TRUE(eventually([&] { return syncState() == 4 && !in([&] { return sync().inFullSync(); }); }));
  EXPECT_FALSE(in([&] { return sync().fullSyncOnFirstUnlock(); }));
  EXPECT_TRUE(clean());

  // A failed full sync is reported to the coordinator and leaves the mark dirty.
  master->failNextFullSync("no peer");
  silo->sync([&] { sync().doFullTileSync("test"); });
  ASSERT_TRUE(eventually([&] { return coordinator->failures().size() == 1; }));
  EXPECT_EQ(coordinator->failures()[0], "no peer");
  EXPECT_FALSE(clean());

  // Unpaired: back to -1, waiting for the next pairing.
  master->unpair();
  ASSERT_TRUE(eventually([&] { return syncState() == -1; }));
  EXPECT_EQ(cachedState(), -1);
}

// Two of the three tiles lie around the last location and travel in the full sync; the third
// follows as an ordinary add.
TEST_F(WatchSyncTest, AFullSyncSendsOneCurrentTilePerBatchAndAddsTheRestAfterwards) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId a = wifiId(37.30, -122.00), b = wifiId(37.30, -121.95), far = wifiId(38.00, -121.00);
  for (const TileId& id : {a, b, far}) seed(id, now - 100);
  startPairedAndSynced();
  // Keeps the add that follows the sync unacknowledged, so the dirty mark can be observed before
  // it is cleared.
  holdAcks = true;
  makeIndexed();
  // Tile a spans longitude -122.00 to -121.95 and b begins at -121.95, so with an accuracy of 50
  // the place touches both. The tile called far is more than half a degree away.
  locateAt(37.32, -121.95);  // on the edge of a and b: both current
  silo->sync([&] { sync().doFullTileSync("test"); });
  // The mark is already dirty when the call returns, before the batches are finished: a process
  // that ends in mid-sync would start again with a full sync.
  EXPECT_FALSE(clean());
  ASSERT_TRUE(eventually([&] { return master->batchStates().size() == 3; }));
  // Two tiles give two batches marked 0 and a closing one marked 1. Progress is reported once for
  // each of the three and ends at 1.0.
  EXPECT_EQ(master->batchStates(), (std::vector<int>{0, 0, 1}));
  ASSERT_EQ(coordinator->progress().size(), 3u);
  EXPECT_EQ(coordinator->progress().back(), 1.0);
  // The watch got its copy replaced by the two current tiles, with their bytes.
  ASSERT_TRUE(eventually([&] { return watchEnd->seen().size() >= 3; }));
  const auto seen = watchEnd->seen();
  EXPECT_EQ(seen[0].operation, "deleteAll");
  // A set, because the order in which the two current tiles go out is not part of what is checked.
  std::set<std::string> sent;
  // Entry 0 is the deleteAll, so the tiles are entries 1 and 2.
  for (size_t i = 1; i < 3; ++i) {
    sent.insert(seen[i].object.identifier);
    const TileId id(seen[i].object.identifier);
    const plat::ValueRef data = seen[i].object.property(GXTilesWatchSync::kDataKey);
    ASSERT_TRUE(data && data->is(plat::Kind::Data));
    EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), tileBytes(id));
    double access = 0;
    ASSERT_TRUE(seen[i].object.property(GXTilesWatchSync::kAccessTimestampKey)->numberAs(access));
    // Compared with the time in the tables, which is what the sync reads, and not with the value
    // passed to seed.
    EXPECT_EQ(access, service.selectAccessTimestamp(id)->time_since_epoch().count());
  }
  EXPECT_EQ(sent, (std::set<std::string>{a.serialize(), b.serialize()}));
  // The tile that was not current goes as an add after the sync; the mark
  // stays dirty until the watch acknowledges it.
  ASSERT_TRUE(eventually([&] { return syncState() == 4; }));
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 1; }));
  EXPECT_EQ(calls(), std::vector<std::string>{call("add", 1, far)});
  EXPECT_FALSE(clean());
  ASSERT_TRUE(eventually([&] { return master->heldAcknowledgements() == 1; }));
  ASSERT_TRUE(master->releaseAcknowledgement());
  ASSERT_TRUE(eventually([] { return clean(); }));
  // The sync stamp of a tile records which access time the watch has. Later updates are judged by
  // it, so after the acknowledgement it must equal the tile's own access time.
  const auto stamp = service.selectTrinketSyncTimestamp(far);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, *service.selectAccessTimestamp(far));
  // The platform transactions last only while a batch or an event is prepared.
  for (const auto& t : plat::power::heldTransactions())
    EXPECT_TRUE(t.name != "getSyncTiles" && t.name != "sendEventToTrinket") << t.name;
}

// Five events are queued and four are sent: the tile named gone disappears while it waits.
// Releasing one acknowledgement at a time shows which event follows which.
TEST_F(WatchSyncTest, EventsGoOneAtATimeAfterEachAcknowledgement) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId a = wifiId(37.30, -122.00), b = wifiId(37.30, -121.95), gone = wifiId(37.35, -122.00),
               stale = wifiId(37.35, -121.95);
  for (const TileId& id : {a, b, gone, stale}) seed(id, now - 100);
  startPairedAndSynced();
  holdAcks = true;
  makeIndexed();
  // Read back from the tables, so the two sync stamps below lie at exact distances from the access
  // time.
  const double accessed = service.selectAccessTimestamp(b)->time_since_epoch().count();
  ASSERT_TRUE(service.updateTrinketSyncTimestampForTile(b, at(accessed - 100)));          // copy fresh: an update
  // A copy this old may have been removed by the watch already, so an update could find nothing
  // there. The expected event is therefore an add, while b, stamped 100 seconds before its access,
  // stays an update.
  ASSERT_TRUE(service.updateTrinketSyncTimestampForTile(stale, at(accessed - 700000)));  // older than MaxTileAge
  // The tile is dereferenced without a check, so it must be in the index: use this after
  // makeIndexed and on the silo.
  auto tile = [&](const TileId& id) -> GXTileFile& { return *manager->getTilesSet(kTileTypeWifi).tiles.get(id); };
  silo->sync([&] {
    sync().addTileSync(tile(a));
    sync().addTileSync(tile(gone));
    sync().updateTileSync(tile(b));
    sync().updateTileSync(tile(stale));
    // The same tile as the first add. The two are not merged, and the delete has to go last, or
    // the watch would keep a tile the companion has dropped.
    sync().deleteTileSync(tile(a));
  });
  // The first event goes out within the call that queued it; the other four wait for its
  // acknowledgement.
  EXPECT_EQ(calls(), std::vector<std::string>{call("add", 1, a)});
  EXPECT_EQ(in([&] { return sync().queueLength(); }), 4u);
  ASSERT_EQ(watchEnd->seen().size(), 1u);
  const auto held = watchEnd->seen()[0].transactions;
  EXPECT_NE(std::find(held.begin(), held.end(), "sendEventToTrinket"), held.end());
  // The row goes, but the queued event stays. Its turn uses up no send, so one acknowledgement
  // leads straight to the update of b.
  service.deleteByTileId(gone);  // missing when its turn comes: dropped
  ASSERT_TRUE(eventually([&] { return master->heldAcknowledgements() == 1; }));
  master->releaseAcknowledgement();
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 2; }));
  EXPECT_EQ(calls().back(), call("update", 2, b));
  master->releaseAcknowledgement();
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 3; }));
  EXPECT_EQ(calls().back(), call("add", 1, stale));
  master->releaseAcknowledgement();
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 4; }));
  EXPECT_EQ(calls().back(), call("delete", 3, a));
  // The queue is empty by now, but the delete is not acknowledged, and that alone keeps the mark
  // dirty.
  EXPECT_FALSE(clean());
  master->releaseAcknowledgement();
  ASSERT_TRUE(eventually([] { return clean(); }));
  EXPECT_EQ(master->calls().size(), 4u);

  // While the pairing sync holds the trap events wait; its end sends them.
  silo->sync([&] {
    // The start command sets the trap and the observer's state 4 lifts it. In between, the add of
    // b is kept, not lost, as the fifth call below shows.
    sync().didReceiveStartSyncCommand();
    sync().addTileSync(tile(b));
  });
  settle();
  EXPECT_EQ(master->calls().size(), 4u);
  silo->sync([&] { sync().handleProgressObserver(4); });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 5; }));
  master->releaseAcknowledgement();
  // During a full sync nothing is queued.
  silo->sync([&] {
    // All in one block of the silo, so no batch can finish between the start of the full sync and
    // the look at the queue.
    sync().initiateFullSync(kTileTypeWifi);
    sync().addTileSync(tile(b));
    EXPECT_EQ(sync().queueLength(), 0u);
  });
}

// Location services switched off: what waits for the watch is dropped and
// the sync is marked clean, so nothing more goes out.
TEST_F(WatchSyncTest, LocationServicesOffDropsTheQueueAndMarksTheSyncClean) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId a = wifiId(37.30, -122.00), b = wifiId(37.30, -121.95), c = wifiId(37.35, -122.00);
  for (const TileId& id : {a, b, c}) seed(id, now - 100);
  startPairedAndSynced();
  // The add of a stays in flight, which leaves b and c in the queue when location services go off.
  holdAcks = true;
  makeIndexed();
  auto tile = [&](const TileId& id) -> GXTileFile& { return *manager->getTilesSet(kTileTypeWifi).tiles.get(id); };
  silo->sync([&] {
    for (const TileId& id : {a, b, c}) sync().addTileSync(tile(id));
  });
  EXPECT_EQ(calls(), std::vector<std::string>{call("add", 1, a)});
  EXPECT_EQ(in([&] { return sync().queueLength(); }), 2u);
  // Set by hand so that the clean mark found later must come from the notification and not from an
  // earlier write.
  GXDaemonCache::instance()->set(GXTilesWatchSync::kCleanKey, false);
  silo->sync([&] {
    GXClientManager_Type::NotificationData off;
    off.locationServicesState = 0;
    manager->onClientNotification(GXClientManager_Type::kNotificationLocationServicesStatus, off);
  });
  settle();
  EXPECT_EQ(in([&] { return sync().queueLength(); }), 0u);
  EXPECT_TRUE(clean());
  ASSERT_TRUE(eventually([&] { return master->heldAcknowledgements() == 1; }));
  // The acknowledgement of a still arrives after the queue was dropped. It must not bring b or c
  // back, so the count stays at one.
  master->releaseAcknowledgement();
  settle();
  EXPECT_EQ(master->calls().size(), 1u);
}

// The age limit is a double setting. 1e20 is beyond the largest int64_t, about 9.2e18, and
// converting it straight to that type is undefined in C++. A limit that came out small or negative
// would make a copy 100 seconds old look expired and turn the update into an add.
TEST_F(WatchSyncTest, AMaxTileAgeBeyondSixtyFourBitsLeavesAFreshCopyAnUpdate) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId b = wifiId(37.30, -121.95);
  seed(b, now - 100);
  startPairedAndSynced();
  // Tiles kept for good: more seconds than an int64_t counts.
  GXDaemonSettings::instance()->set("MaxTileAge", 1e20);
  makeIndexed();
  // Removed once the manager is made, so that the huge limit does not reach later tests through
  // the shared settings.
  GXDaemonSettings::instance()->remove("MaxTileAge", -1);
  const double accessed = service.selectAccessTimestamp(b)->time_since_epoch().count();
  ASSERT_TRUE(service.updateTrinketSyncTimestampForTile(b, at(accessed - 100)));
  silo->sync([&] { sync().updateTileSync(*manager->getTilesSet(kTileTypeWifi).tiles.get(b)); });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 1; }));
  EXPECT_EQ(calls().back(), call("update", 2, b));
}

// Here the events come from the manager's ordinary work, not from calls on the sync object. The
// rows run in order on one manager and build on each other.
TEST_F(WatchSyncTest, TheManagersOwnOperationsQueueTheirEvents) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId touched = wifiId(37.30, -122.00), imported = wifiId(37.30, -121.95), near = wifiId(40.00, -100.00);
  for (const TileId& id : {touched, near}) {
    seed(id, now - 20000);  // old enough to be renewed by a use
    // Gives both tiles a copy on the watch with the same time as their last use; the next use then
    // has to send an update.
    ASSERT_TRUE(service.updateTrinketSyncTimestampForTile(id, at(now - 20000)));
  }
  startPairedAndSynced();
  makeIndexed();
  // The trigger runs on the silo; expected lists the calls it adds, in no particular order.
  struct Row {
    const char* what;
    std::function<void()> trigger;
    std::vector<std::string> expected;
  };
  const std::string importDir = root + "/import";
  // The point (37.31, -121.99) lies in the tile with corner (37.30, -122.00), and the fix (40.01,
  // -99.99) in the one at (40.00, -100.00). The last row sets the clock 1e7 seconds ahead, about
  // 115 days, so the two older tiles and the one just imported have all aged out.
  const Row rows[] = {
      {"raw access",
       [&] {
         std::string path;
         bool readable = false, missing = false;
         manager->rawAccess().getRawTileFile(kTileTypeWifi, 37.31, -121.99, path, readable, missing);
       },
       {call("update", 2, touched)}},
      {"a fix near a tile",
       [&] {
         GXClientLocation fix;
         fix.coordinate = {40.01, -99.99};
         fix.horizontalAccuracy = 30;
         fix.timestamp = now;
         manager->relevancy().updateTileLocationRelevancy(fix);
       },
       {call("update", 2, near)}},
      {"import",
       [&] {
         // Makes the file under gen; it is then moved to the import directory under a name of the
         // tile kind, a t and eight digits.
         tileBytes(imported);
         ::mkdir(importDir.c_str(), 0700);
         std::rename((root + "/gen/" + std::to_string(imported.tileY) + "_" + std::to_string(imported.tileX)).c_str(),
                     (importDir + "/t00000042").c_str());
         manager->addWifiTilesInDirectoryToDatabase(importDir, now);
       },
       {call("add", 1, imported)}},
      {"ageing", [&] { manager->ageing().deleteAgedTilesForTilesSet(manager->getTilesSet(kTileTypeWifi), now + 1e7); },
       {call("delete", 3, imported), call("delete", 3, touched), call("delete", 3, near)}},
  };
  size_t before = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    silo->sync(row.trigger);
    ASSERT_TRUE(eventually([&] { return master->calls().size() == before + row.expected.size(); }));
    std::vector<std::string> got = calls();
    // Drops the calls of earlier rows, since master keeps one list for the whole run.
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    // Both lists are sorted because ageing may delete its three tiles in any order.
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected = row.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    before += row.expected.size();
  }
  // A removal of the set queues a delete for each tile.
  seed(touched, now);
  // The ageing row removed this tile, so it is seeded again, and the new manager lists it in its
  // index.
  restart();
  // Read after the restart, because the old master and its calls are gone.
  const size_t calls0 = master->calls().size();
  silo->sync([&] { manager->removeAllTiles(true, kTileTypeWifi); });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == calls0 + 1; }));
  EXPECT_EQ(calls().back(), call("delete", 3, touched));
}

// Calls the watch's operations on a manager that has no index yet, then offers tiles and encoded
// objects that must be refused.
TEST_F(WatchSyncTest, TheWatchKeepsPendingOperationsUntilTheIndexAndChecksWhatArrives) {
  const double now = GXCommonGetCurrentReferenceTime();
  make(true);  // locked since start: no index yet
  const TileId a = wifiId(37.30, -122.00), b = wifiId(37.30, -121.95), c = wifiId(37.35, -122.00);
  const std::string bytes = tileBytes(a);
  const std::vector<uint8_t> tile(bytes.begin(), bytes.end());
  // A companion applies nothing its peer sends.
  silo->sync([&] {
    // The role is still the companion's here, so the four operations must leave the pending lists
    // empty, even though without an index they would otherwise be kept there.
    GXTilesWatchSync& s = sync();
    GXTilesMap& map = manager->getTilesSet(kTileTypeWifi).tiles;
    s.addTile(a, tile, now);
    s.deleteTile(b, now);
    s.updateTileAccessTimestamp(c, now);
    s.processCompanionManifest({a.serialize()});
    EXPECT_EQ(map.getPendingAddsCount() + map.getPendingUpdatesCount() + map.getPendingDeletesCount(), 0u);
  });
  silo->sync([&] {
    GXTilesWatchSync& s = sync();
    s.TEST_setWatchRole(true);
    // The pending lists belong to the Wi-Fi tile map, the same one the first listing fills later.
    GXTilesMap& map = manager->getTilesSet(kTileTypeWifi).tiles;
    // Times decide between operations on one tile: the delete is 5 seconds older than the add that
    // follows, so the add wins.
    s.deleteTile(a, now - 5);
    EXPECT_TRUE(map.hasPendingDeletes(a));
    s.addTile(a, tile, now);  // cancels the pending delete, is pending itself
    EXPECT_FALSE(map.hasPendingDeletes(a));
    EXPECT_TRUE(map.hasPendingAdds(a));
    s.addTile(a, tile, now + 1);  // a second add while one is pending is ignored
    s.updateTileAccessTimestamp(b, now);
    EXPECT_TRUE(map.hasPendingUpdates(b));
    s.deleteTile(c, now);
    s.updateTileAccessTimestamp(c, now + 1);  // after a delete: ignored
    EXPECT_FALSE(map.hasPendingUpdates(c));
  });
  // The tile is on disk whole, under a fresh tile name, and in the tables.
  std::vector<std::string> files = tileFiles();
  // One file although addTile was called twice: the ignored second add must not write another copy
  // under a new name.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].size(), 9u);
  EXPECT_EQ(files[0][0], 't');
  std::ifstream written(root + "/tiles/" + files[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), bytes);
  struct stat st {};
  ASSERT_EQ(::stat((root + "/tiles/" + files[0]).c_str(), &st), 0);
  // The tile is readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(service.selectTileHeader(a));
  silo->sync([&] {
    // Neither b nor c was ever stored, yet their pending entries must go as well: an operation on
    // an unknown tile is used up, not kept for later.
    sync().replayPendingOperations();
    GXTilesMap& map = manager->getTilesSet(kTileTypeWifi).tiles;
    EXPECT_EQ(map.getPendingAddsCount() + map.getPendingUpdatesCount() + map.getPendingDeletesCount(), 0u);
  });

  // What is dropped changes nothing on disk.
  const TileId d = wifiId(38.00, -121.00);
  const std::string other = tileBytes(d);
  // Each case breaks a single condition of an otherwise good add, so a tile that gets through
  // points to the check that let it.
  struct Case {
    const char* what;
    TileId id;
    std::vector<uint8_t> bytes;
    bool locationServices;
  } cases[] = {
      {"location services off", d, {other.begin(), other.end()}, false},
      {"not a Wi-Fi tile", TileId(kTileTypeGsm, d.tileX, d.tileY), {other.begin(), other.end()}, true},
      {"not a tile", d, {'n', 'o', 't'}, true},
      {"cut short", d, {other.begin(), other.begin() + other.size() / 2}, true},
      {"another tile's bytes", b, {other.begin(), other.end()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->locationServices = c.locationServices;
    silo->sync([&] { sync().addTile(c.id, c.bytes, now); });
    // The whole list is compared, so a file written and left behind under another name would show
    // up too.
    EXPECT_EQ(tileFiles(), files);
    EXPECT_FALSE(service.selectTileHeader(c.id));
  }
  state->locationServices = true;
  // Received objects of every wrong shape are dropped before the watch's operations.
  auto encoded = [](const std::string& id, plat::ValueRef properties) { return SyncObject(id, properties).encode(); };
  // In order: no bytes, a bare property list signature with no body, an identifier that is no
  // tile, an access time that is not a number, and tile bytes sent as a string instead of data.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
      encoded("not an id", plat::Value::dictionary({{GXTilesWatchSync::kAccessTimestampKey, plat::Value::float64(1)}})),
      encoded(d.serialize(), plat::Value::dictionary({{GXTilesWatchSync::kDataKey, plat::Value::data(other.data(), other.size())},
                                                      {GXTilesWatchSync::kAccessTimestampKey, plat::Value::float64(std::nan(""))}})),
      encoded(d.serialize(), plat::Value::dictionary({{GXTilesWatchSync::kDataKey, plat::Value::string(other)},
                                                      {GXTilesWatchSync::kAccessTimestampKey, plat::Value::float64(1)}})),
  };
  for (const auto& object : bad) silo->sync([&] { sync().handleReceivedObject(GXTilesWatchSync::Received::kAdded, object); });
  EXPECT_EQ(tileFiles(), files);
  EXPECT_FALSE(service.selectTileHeader(d));
  // A good one is written.
  const auto good = encoded(d.serialize(), plat::Value::dictionary({{GXTilesWatchSync::kDataKey, plat::Value::data(other.data(), other.size())},
                                                                     {GXTilesWatchSync::kAccessTimestampKey, plat::Value::float64(now)}}));
  silo->sync([&] { sync().handleReceivedObject(GXTilesWatchSync::Received::kAdded, good); });
  EXPECT_EQ(tileFiles().size(), 2u);
  EXPECT_TRUE(service.selectTileHeader(d));
}

// Kept while nothing was listed, the watch's deletions and access times apply
// to the tiles the first listing finds, not before it to an empty set.
TEST_F(WatchSyncTest, TheWatchReplaysItsPendingOperationsOnTheTilesTheFirstListingFinds) {
  // A whole second, so the exact comparison of access times at the end involves no fraction.
  const double now = std::floor(GXCommonGetCurrentReferenceTime());
  const TileId gone = wifiId(37.30, -122.00), used = wifiId(37.30, -121.95);
  seed(gone, now - 100);
  seed(used, now - 100);
  // The tiles are in the tables but not in the index, so the two operations below can just be kept
  // as pending.
  make(true);  // locked since start: no index yet
  silo->sync([&] {
    sync().TEST_setWatchRole(true);
    sync().deleteTile(gone, now);
    sync().updateTileAccessTimestamp(used, now - 50);
  });
  state->locked = false;
  silo->sync([&] {
    GXDataProtectionManager_Type::NotificationData data;
    data.availability = GXDataProtectionManager_Type::kDataAvailable;
    manager->onDataProtectionNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability, data);
  });
  // The listing runs after the notification returns; the map must not be judged before it is done.
  ASSERT_TRUE(eventually([&] { return in([&] { return manager->indexedAvailableFiles(); }); }));
  silo->sync([&] {
    GXTilesMap& map = manager->getTilesSet(kTileTypeWifi).tiles;
    // The deletion has to reach both places, the index here and the table row below; otherwise a
    // later listing would find the tile again.
    EXPECT_EQ(map.get(gone), nullptr);
    EXPECT_NE(map.get(used), nullptr);
    EXPECT_EQ(map.getPendingAddsCount() + map.getPendingUpdatesCount() + map.getPendingDeletesCount(), 0u);
  });
  EXPECT_FALSE(service.selectTileHeader(gone));
  std::optional<GXWifiTileHeaderEntry> header = service.selectTileHeader(used);
  ASSERT_TRUE(header);
  // Seeded with now - 100; the update carried over the listing moved it to now - 50.
  EXPECT_EQ(header->getAccessTimestamp(), at(now - 50));
}

// A tile of another type from the watch is a broken invariant the watch goes
// on past: each operation drops it, reports it as its own and, with
// assertions going to the system log, writes its line there.
TEST_F(WatchSyncTest, ANonWifiTileFromThePeerWritesTheAssertionsSystemLogLine) {
  const double now = GXCommonGetCurrentReferenceTime();
  make(false);
  const TileId wifi = wifiId(37.30, -122.00);
  // Same coordinates as a Wi-Fi tile, so the type is the one thing wrong with it.
  const TileId gsm(kTileTypeGsm, wifi.tileX, wifi.tileY);
  // A process-wide switch, so it is turned off again before the first check that could leave the
  // test early.
  GXLog::instance()->setAssertSyslogEnabled(true);
  plat::syslog::SyslogCapture syslog;
  GXLogCapture log;
  // The calls stand in the order of the function names below, and the checks pair them by index.
  silo->sync([&] {
    GXTilesWatchSync& s = sync();
    s.TEST_setWatchRole(true);
    s.addTile(gsm, {'n', 'o'}, now);
    s.updateTileAccessTimestamp(gsm, now);
    s.deleteTile(gsm, now);
  });
  const std::string records = log.text();
  syslog.stop();
  GXLog::instance()->setAssertSyslogEnabled(false);
  // The capture may hold other lines of the process, so those with the assertion prefix are picked
  // out and counted.
  std::vector<std::string> asserts;
  for (const auto& [priority, text] : syslog.lines())
    if (text.rfind("geofixd assert: ", 0) == 0) asserts.push_back(text);
  ASSERT_EQ(asserts.size(), 3u) << ::testing::PrintToString(syslog.lines());
  const char* const functions[] = {"::addTile(", "::updateTileAccessTimestamp(", "::deleteTile("};
  for (size_t i = 0; i < asserts.size(); ++i) {
    EXPECT_THAT(asserts[i], ::testing::MatchesRegex("geofixd assert: .*GXTilesWatchSync\\.cpp, [0-9]+, false"));
    // The daemon's log carries the same text after another prefix. Searching for file, line number
    // and condition together ties each system log line to its own record.
    const size_t at = records.find("Assert Failed, " + asserts[i].substr(std::string("geofixd assert: ").size()));
    ASSERT_NE(at, std::string::npos) << records;
    // Goes back to the start of that record. If no newline comes before it, rfind gives npos, and
    // adding 1 wraps it to 0, the start of the text.
    const size_t start = records.rfind('\n', at) + 1;
    EXPECT_NE(records.substr(start, at - start).find(functions[i]), std::string::npos)
        << records.substr(start, at - start);
  }
}

// In this mode the companion sends a list of its tiles, and the watch answers with a request for
// those it lacks. Both go as an update with event 16 on the object "Control".
TEST_F(WatchSyncTest, ManifestModeSendsAndAnswersManifests) {
  const double now = GXCommonGetCurrentReferenceTime();
  const TileId a = wifiId(37.30, -122.00), missing = wifiId(38.00, -121.00);
  seed(a, now);
  startPairedAndSynced();
  makeIndexed();
  silo->sync([&] {
    manager->TEST_setManifestMode(true);
    sync().sendCompanionManifest("test", true);
  });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 1; }));
  EXPECT_EQ(calls().back(), "update 16 Control");
  auto manifest = SyncObject::decode(master->calls().back().object);
  ASSERT_TRUE(manifest.ok());
  ASSERT_EQ(manifest->property(GXTilesWatchSync::kManifestKey)->size(), 1u);
  EXPECT_EQ(manifest->property(GXTilesWatchSync::kManifestKey)->elements()[0]->str(), a.serialize());
  // The watch asks for a tile: it goes as an add.
  silo->sync([&] { sync().processTrinketRequestFromManifest({a.serialize(), "junk"}); });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 2; }));
  EXPECT_EQ(calls().back(), call("add", 1, a));
  // The watch's side: a manifest is answered with the tiles it lacks.
  silo->sync([&] {
    // The role is switched for this one call and put back within the same block, so no other work
    // on the silo sees the manager as a watch.
    sync().TEST_setWatchRole(true);
    sync().processCompanionManifest({a.serialize(), missing.serialize()});
    sync().TEST_setWatchRole(false);
  });
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 3; }));
  auto request = SyncObject::decode(master->calls().back().object);
  ASSERT_TRUE(request.ok());
  // The manifest named two tiles; a is in the tables already, so just the other one is requested.
  ASSERT_EQ(request->property(GXTilesWatchSync::kRequestKey)->size(), 1u);
  EXPECT_EQ(request->property(GXTilesWatchSync::kRequestKey)->elements()[0]->str(), missing.serialize());
  // An acknowledgement that empties the queue sends "emptyQ" once the rate allows it.
  silo->sync([&] { sync().handleContinuationSync(true); });
  EXPECT_EQ(master->calls().size(), 3u);  // within "ManifestRate" of the last one: waits
  // The rate is a setting the manager takes when it is made, hence the restart, which also begins
  // a new list of calls.
  GXDaemonSettings::instance()->set("ManifestRate", 0.0);
  restart();
  silo->sync([&] {
    // A new manager does not inherit the mode from the one before it.
    manager->TEST_setManifestMode(true);
    sync().handleContinuationSync(true);
  });
  // Back to 43200 seconds, or 12 hours, for the tests that follow.
  GXDaemonSettings::instance()->set("ManifestRate", 43200.0);
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 1; }));
  EXPECT_EQ(calls().back(), "update 16 Control");
}

// The Wi-Fi tile server: gzip tiles under /files.
class WatchSyncDownloadTest : public WatchSyncTest {
 protected:
  // One server is shared by the tests of this suite, while the manager and the store are new for
  // each.
  static void SetUpTestSuite() {
    tiles_ = new GXTestTileServer();
  }
  static void TearDownTestSuite() {
    delete tiles_;
    tiles_ = nullptr;
  }
  void SetUp() override {
    WatchSyncTest::SetUp();
    tiles_->trust();
    // Set before a test makes its manager, so the first download already goes to the test server.
    GXDaemonSettings::instance()->set("WifiTilesServerUrl", tiles_->url("/files"));
  }
  void TearDown() override {
    // The manager's fixture is taken down first, so the address does not change under a manager
    // that may still use it.
    WatchSyncTest::TearDown();
    GXDaemonSettings::instance()->set("WifiTilesServerUrl", std::string());
  }
  static GXTestTileServer* tiles_;
};

GXTestTileServer* WatchSyncDownloadTest::tiles_ = nullptr;

TEST_F(WatchSyncDownloadTest, ADownloadedWifiTileGoesToTheWatchAsAnAdd) {
  startPairedAndSynced();
  makeIndexed();
  const TileId id = wifiId(37.30, -122.00);
  const std::string bytes = tileBytes(id);
  const std::string gz = tiles_->files() + id.getServerFileName() + ".gz";
  std::filesystem::create_directories(std::filesystem::path(gz).parent_path());
  // Serves the very bytes tileBytes left under gen, so the length can be compared at the end.
  writeTile(gz,
            "open(" + plat::testing::pythonQuoted(root + "/gen/" + std::to_string(id.tileY) + "_" +
                                                  std::to_string(id.tileX)) +
                ", 'rb').read()",
            true);
  const double now = GXCommonGetCurrentReferenceTime();
  GXTileFileDownloadDetails details;
  details.timestamp = now;
  // The point lies within the tile at (37.30, -122.00), so this is the file the request asks for.
  ASSERT_TRUE(in([&] { return manager->requestDownload(kTileTypeWifi, 37.31, -121.99, TileId::kNoKey, "", details, now); }));
  ASSERT_TRUE(eventually([&] { return master->calls().size() == 1; }));
  EXPECT_EQ(calls(), std::vector<std::string>{call("add", 1, id)});
  ASSERT_TRUE(eventually([&] { return watchEnd->seen().size() == 1; }));
  const plat::ValueRef data = watchEnd->seen()[0].object.property(GXTilesWatchSync::kDataKey);
  ASSERT_TRUE(data);
  // Rebuilt from the tables (the download stamped its own generation time).
  EXPECT_EQ(std::string(data->bytes().begin(), data->bytes().end()), *service.getTileForTileId(id));
  // The generation time differs from the served file's, so the contents cannot be compared with
  // it, but the length must be the same.
  EXPECT_EQ(data->bytes().size(), bytes.size());
}

TEST_F(WatchSyncTest, AnAppQueryNamesThePointsTileAndItsNeighboursApart) {
  // The app tiles (0.5 degrees) at (10.0, 20.0) and south of it, each with an
  // entry near their shared edge.
  const std::string app = root + "/tiles_app_v2/";
  // The entry counts in thousandths of the tile's side: 2 gives 10 + 0.002 * 0.5 = 10.001 and 600
  // gives 20 + 0.6 * 0.5 = 20.3, the very point queried below.
  writeTile(app + "t00000001",
            "t.app_tile([(2, 600, 42)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 1000000, 'x': 2000000, 'corner': (10.0, 20.0), 'delta': (0.5, 0.5)})");
  // The southern neighbour: 997 gives 9.5 + 0.997 * 0.5 = 9.9985, about 280 metres south of the
  // point and within the radius of 500.
  writeTile(app + "t00000002",
            "t.app_tile([(997, 600, 50)], grid=(10, 10), sub_grid=1000, "
            "header={'y': 995000, 'x': 2000000, 'corner': (9.5, 20.0), 'delta': (0.5, 0.5)})");
  makeIndexed();
  GXLogCapture log;
  std::vector<GXTilesAreaQueries::AppAvailability> apps;
  // The point is about 110 metres north of the shared edge, so the search area reaches into both
  // tiles and finds one entry in each.
  ASSERT_TRUE(in([&] { return manager->getAppAvailabilityForArea(10.001, 20.3, 500, apps, false); }));
  ASSERT_EQ(apps.size(), 2u);
  const std::string text = log.text();
  // The number tells the cases apart: 7 for the tile that holds the point, 8 for a neighbour the
  // area reaches into.
  EXPECT_THAT(text, ::testing::HasSubstr("TILESYNC: update plist 7: " + app + "t00000001.plist"));
  EXPECT_THAT(text, ::testing::HasSubstr("TILESYNC: update plist 8: " + app + "t00000002.plist"));
}

// Stands outside the fixture, which would install the components and make the device a companion.
// The manager is built by hand with an empty device file.
TEST(WatchSyncOffTest, ANonCompanionCreatesNothing) {
  ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, plat::Value::dictionary()));
  GXPlatformInfo::resetCachesForTesting();
  auto silo = GXDispatchSilo::create("WatchSyncOffSilo");
  // The counter covers the whole process, so it is compared with its value before the manager was
  // made and not with zero.
  const int loads = plat::companionsync::loadCount("store");
  std::unique_ptr<GXTilesManagerService> manager;
  silo->sync([&] {
    manager = std::make_unique<GXTilesManagerService>(
        silo, std::make_unique<GXSettableTilesExternal>(std::make_shared<GXSettableTilesExternalState>()), nullptr,
        nullptr, nullptr, 1000.0);
    EXPECT_FALSE(manager->isWatchTileSyncEnabled());
    EXPECT_FALSE(manager->watchSync().store());
    EXPECT_FALSE(manager->watchSync().isTilesSyncInProgress());
  });
  // Blocks of the silo run in turn, so an empty one returns after what was posted before it.
  // Repeating it also covers work that such a block posts itself.
  for (int i = 0; i < 3; ++i) silo->sync([] {});  // the listing it posted has run
  silo->sync([&] { manager.reset(); });
  EXPECT_EQ(plat::companionsync::loadCount("store"), loads);
  for (const auto& t : plat::power::heldTransactions())
    EXPECT_TRUE(t.name != "getSyncTiles" && t.name != "sendEventToTrinket") << t.name;
}

}  // namespace

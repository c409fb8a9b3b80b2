// The companion sync store manager over the paired-device stand-ins: its
// state file decides what a start resumes, and the platform's callbacks reach
// the delegate in the owner's silo. Both ends of the "AUTH" store run in this
// process: the companion (master) and the watch.
#include "geofixd/Daemon/Core/GXSyncStoreManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "geofixd/Daemon/Core/GXAuthSerializer.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"
#include "platform/files/Files.h"
#include "platform/paireddevice/Registry.h"
#include "platform/paireddevice/SyncCoordinator.h"
#include "platform/paireddevice/SyncStore.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::ElementsAre;
using plat::paireddevice::PairedDevice;
using plat::paireddevice::ProgressObserver;
using plat::paireddevice::Registry;
using plat::paireddevice::SyncCoordinator;
using plat::paireddevice::SyncStore;

// Nothing reads this pointer, hence the attribute; the initializer matters, and it runs during
// static initialization, before any test body.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Records every call, in the owner's silo.
class Recorder : public GXFullSyncStoreManagerDelegate {
 public:
  // Has no lock of its own: the manager writes it in the silo, so tests read it through calls(),
  // which copies it there. It outlives the manager, so after a second make() the calls of both
  // managers stand in one list until clearCalls().
  std::vector<std::string> calls;
  std::vector<std::string> keys;  // of objects added
  // Tests fill this in the silo, before they ask for a full sync.
  std::vector<GXCompanionSyncAuthObject> records;  // what addAllObjects hands out
  void handlePairingNotification() override { calls.push_back("pairing"); }
  void handleUnpairingNotification() override { calls.push_back("unpairing"); }
  void objectAdded(const std::shared_ptr<GXSyncStoreObject>& o) override {
    calls.push_back("added");
    keys.push_back(o->syncId());
  }
  void objectUpdated(const std::shared_ptr<GXSyncStoreObject>&) override { calls.push_back("updated"); }
  void objectDeleted(const std::shared_ptr<GXSyncStoreObject>&) override { calls.push_back("deleted"); }
  void fullSyncDidComplete() override { calls.push_back("fullSyncDidComplete"); }
  void handleFullSyncRequest() override { calls.push_back("fullSyncRequest"); }
  void deleteAllObjects() override { calls.push_back("deleteAll"); }
  void encounteredErrorInFullSync(const std::string&) override { calls.push_back("fullSyncError"); }
  // The "n" entry of the context tells the messages apart. A null context, or one without "n", is
  // recorded as "sent " with the trailing space, which the repairing test expects.
  void sentMessageWithContext(const plat::ValueRef& c) override {
    calls.push_back("sent " + (c && c->entry("n") ? c->entry("n")->str() : std::string()));
  }
  void encounteredErrorInMessageWithContext(const std::string&, const plat::ValueRef&) override {
    calls.push_back("messageError");
  }
  void syncTrapDidFinish() override { calls.push_back("syncTrapDidFinish"); }
  void shouldSendResetNotification() override { calls.push_back("resendReset"); }
  // Hands out fresh copies and leaves `records` as it was, so a full sync that failed can be
  // repeated with the same objects.
  std::vector<std::shared_ptr<GXSyncStoreObject>> addAllObjects() override {
    std::vector<std::shared_ptr<GXSyncStoreObject>> out;
    for (const auto& r : records) out.push_back(std::make_shared<GXCompanionSyncAuthObject>(r));
    return out;
  }
};

GXCompanionSyncAuthObject record(const std::string& key, uint32_t mask) {
  GXCompanionSyncAuthObject r(key);
  r.setAuthMask(mask);
  r.setClearClient(false);
  return r;
}

class SyncStoreManagerTest : public ::testing::Test {
 protected:
  // The two ends of one store are made for each test; a manager is put on an end only when the
  // test calls make() for it.
  void SetUp() override {
    auto [m, w] = SyncStore::createPair("com.zarvo.private.pewter.location.auth");
    masterStore = m;
    watchStore = w;
  }
  // The manager holds the recorder as a plain pointer, so it is invalidated and let go before the
  // sides are destroyed. Both steps run in the silo, where the manager must be used. A side that
  // never had make() called has no manager and no silo, and is skipped.
  void TearDown() override {
    for (auto* pair : {&companion, &watch}) {
      if (pair->manager) pair->silo->sync([&] { pair->manager->invalidate(); pair->manager.reset(); });
    }
  }
  // All that outlives a restart of the manager: make() replaces only `manager`, while the
  // recorder, coordinator, observer and registry stay, as do the silo and queue once made. The
  // manager gets plain pointers to `recorder` and `registry`, so a side must not go away before
  // its manager is invalidated.
  struct Side {
    std::shared_ptr<GXSilo> silo;
    std::shared_ptr<GXSilo> queue;
    Recorder recorder;
    std::shared_ptr<GXSyncStoreManager> manager;
    std::shared_ptr<SyncCoordinator> coordinator = std::make_shared<SyncCoordinator>("com.zarvo.tandem.locationauth");
    std::shared_ptr<ProgressObserver> observer = std::make_shared<ProgressObserver>();
    Registry registry;
  };
  // Puts a new manager on one end of the store. Called again on the same side it plays a restart
  // of the daemon: the old manager is invalidated and dropped first, so two never serve one store,
  // and the new one knows only what the state file says.
  void make(Side& side, std::shared_ptr<SyncStore> store, bool master) {
    if (!side.silo) side.silo = GXDispatchSilo::create(master ? "CompanionManagerSilo" : "WatchManagerSilo");
    if (!side.queue) side.queue = GXDispatchSilo::create(master ? "CompanionStoreQueue" : "WatchStoreQueue");
    if (side.manager) side.silo->sync([&] { side.manager->invalidate(); side.manager.reset(); });
    GXSyncStoreManager::Platform platform{store, side.coordinator, side.observer, &side.registry,
                                          [q = side.queue](std::function<void()> f) { q->async(std::move(f)); }};
    // Creation and the serializer share one block in the silo, so a callback re-queued there by
    // the platform cannot run between them and find a manager without a serializer.
    side.silo->sync([&] {
      side.manager = GXFullSyncStoreManager::create("AUTH", platform, 2, master, side.silo, &side.recorder);
      side.manager->setSyncStoreSerializer(std::make_shared<GXAuthSerializer>());
    });
  }
  // Waits for work already on its way by queuing an empty block behind it. A callback hops from a
  // store queue to a silo, and its answer may go back to the other side, so one pass is not
  // enough. For example, a change goes through the watch's queue and silo, and the "sent" answer
  // through the companion's; four rounds cover the chains used here.
  void settle() {
    for (int i = 0; i < 4; ++i)
      for (Side* s : {&companion, &watch}) {
        if (s->queue) s->queue->sync([] {});
        if (s->silo) s->silo->sync([] {});
      }
  }
  // Returns everything recorded since the last clearCalls(), not just what is new since the last
  // look. It settles first, so an empty result means that no call came, not that one is still
  // queued.
  std::vector<std::string> calls(Side& side) {
    settle();
    std::vector<std::string> out;
    side.silo->sync([&] { out = side.recorder.calls; });
    return out;
  }
  // Does not settle: a callback still queued is recorded after the clearing, so wait for it first
  // with calls() or settle(). `records` is kept, as it is input and not a result.
  void clearCalls(Side& side) {
    side.silo->sync([&] {
      side.recorder.calls.clear();
      side.recorder.keys.clear();
    });
  }
  // Runs `f` in the side's silo and returns its result by value. The lambdas passed here return by
  // value too, so even a getter that gives a reference is copied while still in the silo. The
  // result type must be default constructible, and nothing is settled first.
  template <class F>
  auto in(Side& side, F f) {
    decltype(f()) r{};
    side.silo->sync([&] { r = f(); });
    return r;
  }
  // Spelled out here and not asked of the manager, so a change to the layout on disk fails the
  // tests. "AUTH" must match the client name given to create().
  static std::string statePath(const PairedDevice& d) { return d.pairingDataPath + "/Geofixer/AUTH/SyncState"; }
  // The four flags in the order pairing handled, full sync, delta sync, reset handled; {true,
  // false, true, true} is a handled pairing with a delta under way. An unreadable file gives an
  // empty vector, so it cannot pass for four false flags, while a missing key reads as false. It
  // reads the disk outside the silo, so the change looked for must have been made already.
  static std::vector<bool> stateOf(const PairedDevice& d) {
    plat::ValueRef s = plat::plist::readFile(statePath(d));
    if (!s) return {};
    std::vector<bool> out;
    for (const char* key : {GXSyncStoreManager::kHandledPairing, GXSyncStoreManager::kFullSyncInProgress,
                            GXSyncStoreManager::kDeltaSyncInProgress, GXSyncStoreManager::kHandledReset})
      out.push_back(s->entry(key) && s->entry(key)->boolValue());
    return out;
  }
  // Plants a state file as an earlier run would have left it. `flags` needs four entries in the
  // order of stateOf(). The function returns void because the ASSERT macros need that.
  static void writeState(const PairedDevice& d, std::vector<bool> flags) {
    std::filesystem::create_directories(std::filesystem::path(statePath(d)).parent_path());
    plat::ValueRef s = plat::Value::dictionary({{GXSyncStoreManager::kHandledPairing, plat::Value::boolean(flags[0])},
                                                {GXSyncStoreManager::kFullSyncInProgress, plat::Value::boolean(flags[1])},
                                                {GXSyncStoreManager::kDeltaSyncInProgress, plat::Value::boolean(flags[2])},
                                                {GXSyncStoreManager::kHandledReset, plat::Value::boolean(flags[3])}});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*s, plat::plist::Format::Binary, bytes));
    ASSERT_TRUE(plat::files::writeAtomically(statePath(d), bytes.data(), bytes.size(), 0600).ok());
  }

  std::shared_ptr<SyncStore> masterStore, watchStore;
  Side companion, watch;
};

// The registry starts without a device, so there is no pairing data folder to build a path from
// and the manager stays restricted.
TEST_F(SyncStoreManagerTest, WithoutAPairedWatchNothingIsReadOrWritten) {
  make(companion, masterStore, true);
  EXPECT_TRUE(calls(companion).empty());
  EXPECT_FALSE(in(companion, [&] { return companion.manager->fullPathForSyncState(); }));
  EXPECT_TRUE(in(companion, [&] { return companion.manager->syncRestricted(); }));
  // Changes while restricted are dropped: nothing reaches the store.
  companion.silo->sync([&] { companion.manager->addObject(record("k", 4), nullptr); });
  EXPECT_TRUE(calls(companion).empty());
  // The flag in memory must stay clear as well; once set, it would stand for a change that the
  // store never got.
  EXPECT_FALSE(in(companion, [&] { return companion.manager->isDeltaSyncInProgress(); }));
}

// The fresh file reads {false, false, false, true}: the pairing stays unhandled until the owner
// confirms it, and the reset counts as handled, since a new pairing has none to deliver.
TEST_F(SyncStoreManagerTest, AFreshPairingGetsAStateFileAndIsAnnounced) {
  const PairedDevice device = companion.registry.pair("15R845");
  make(companion, masterStore, true);
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, false, true}));
  struct stat st {};
  ASSERT_EQ(::stat(statePath(device).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((device.pairingDataPath + "/Geofixer/AUTH").c_str(), &st), 0);
  // The mask strips the file type bits, which would otherwise differ between the folder and the
  // file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(in(companion, [&] { return companion.manager->watchBuildVersion(); }), "15R845");
}

TEST_F(SyncStoreManagerTest, AStateFolderThatDoesNotResolveLeavesThePairingWithoutAStateFile) {
  const PairedDevice device = companion.registry.pair();
  // The client's folder is a link to itself: it exists, yet no lookup through it ends.
  const std::string folder = device.pairingDataPath + "/Geofixer/AUTH";
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  // The relative target is looked up in the link's own folder, so "AUTH" leads back to itself and
  // opening anything below it fails. The pairing must be announced all the same, just without a
  // state file.
  ASSERT_EQ(::symlink("AUTH", folder.c_str()), 0);
  make(companion, masterStore, true);
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  EXPECT_TRUE(stateOf(device).empty());
}

// The rows fix the order of precedence: an unhandled pairing first, then a full or delta sync cut
// short, then a reset. {true, true, true, false} has three things open and still gives the one
// call "fullSyncRequest". The last row has nothing open and gives no call.
TEST_F(SyncStoreManagerTest, AStoredStateResumesWithOneDelegateCall) {
  struct Case {
    std::vector<bool> flags;  // pairing handled, full, delta, reset handled
    std::vector<std::string> expected;
  } cases[] = {
      {{false, false, false, true}, {"pairing"}},
      {{true, true, false, true}, {"fullSyncRequest"}},
      {{true, false, true, true}, {"fullSyncRequest"}},
      {{true, true, true, false}, {"fullSyncRequest"}},
      {{true, false, false, false}, {"resendReset"}},
      {{true, false, false, true}, {}},
  };
  const PairedDevice device = companion.registry.pair();
  for (const Case& c : cases) {
    writeState(device, c.flags);
    make(companion, masterStore, true);
    EXPECT_EQ(calls(companion), c.expected);
    // The flags change only when the owner answers or a sync moves on, so a second crash before
    // that would resume the same way.
    EXPECT_EQ(stateOf(device), c.flags);  // reading changes nothing
    clearCalls(companion);
  }
  // A file that is no dictionary counts as none.
  std::ofstream(statePath(device)) << "not a plist";
  // The last row left a valid file that gave no call. With its content replaced by text that does
  // not parse, the start takes the path of a fresh pairing and writes a new file over it.
  make(companion, masterStore, true);
  EXPECT_EQ(calls(companion), std::vector<std::string>{"pairing"});
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, false, true}));
}

TEST_F(SyncStoreManagerTest, AHalfWrittenStateLeftByACrashIsRemovedAtStart) {
  const PairedDevice device = companion.registry.pair();
  writeState(device, {true, false, false, true});
  const std::string folder = std::filesystem::path(statePath(device)).parent_path().string();
  // Only names that begin with ".SyncState.tmp-" belong to this store's file. The second leftover
  // differs in just that part and must survive, as the folder may hold files of others.
  const std::string leftover = folder + "/.SyncState.tmp-x1y2z3";
  const std::string other = folder + "/.Other.tmp-x1y2z3";
  std::ofstream(leftover) << "half";
  std::ofstream(other) << "not ours";
  make(companion, masterStore, true);
  settle();
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(stateOf(device), (std::vector<bool>{true, false, false, true}));
}

TEST_F(SyncStoreManagerTest, APairingDataFolderOutsideTheRootIsRefused) {
  // Named for this process: the temporary folder may be shared with other runs and other users.
  const std::string name = "gx-sync-outside." + std::to_string(::getpid());
  const std::string outside = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(outside);
  // An absolute path elsewhere, a path that starts with the root but climbs out through "..", and
  // a relative one. The second would pass a check that only compares the beginning of the text.
  for (const std::string& folder : {outside, plat::paths::root() + "/../" + name, std::string("relative")}) {
    companion.registry.setActiveDevice(PairedDevice{"ID", folder, "15R845", "S"});
    make(companion, masterStore, true);
    EXPECT_FALSE(in(companion, [&] { return companion.manager->fullPathForSyncState(); })) << folder;
    EXPECT_TRUE(calls(companion).empty()) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(SyncStoreManagerTest, ChangesAndFullSyncsReachTheWatchAndTheStateFileFollows) {
  const PairedDevice device = companion.registry.pair();
  // This folder is mapped below the platform root; elsewhere it would be refused and the watch
  // would have no state file.
  watch.registry.setActiveDevice(PairedDevice{"ID", plat::paths::map("/var/watch/pairing"), "20A1", "S"});
  masterStore->setPaired(true);
  make(companion, masterStore, true);
  make(watch, watchStore, false);
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  EXPECT_FALSE(in(companion, [&] { return companion.manager->syncRestricted(); }));
  clearCalls(companion);
  clearCalls(watch);

  // The first of several changes sets the delta flag, once.
  companion.silo->sync([&] {
    companion.manager->addObject(record("a", 4), plat::Value::dictionary({{"n", plat::Value::string("1")}}));
    companion.manager->updateObject(record("b", 2), plat::Value::dictionary({{"n", plat::Value::string("2")}}));
    companion.manager->deleteObject(GXCompanionSyncAuthObject("c"), plat::Value::dictionary({{"n", plat::Value::string("3")}}));
  });
  EXPECT_THAT(calls(watch), ElementsAre("added", "updated", "deleted"));
  EXPECT_THAT(calls(companion), ElementsAre("sent 1", "sent 2", "sent 3"));
  // All three messages were reported as sent, yet the delta flag is still set: only the owner's
  // sentAllDeltaChanges() clears it.
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, true, true}));
  companion.silo->sync([&] { companion.manager->sentAllDeltaChanges(); });
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, false, true}));

  // A failed full sync is recorded, so the next start asks for one; a success clears it.
  clearCalls(companion);
  clearCalls(watch);
  companion.silo->sync([&] { companion.recorder.records = {record("x", 4), record("y", 1)}; });
  masterStore->failNextFullSync("link lost");
  companion.silo->sync([&] { companion.manager->setNeedsFullSync(); });
  EXPECT_THAT(calls(companion), ElementsAre("fullSyncError"));
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, true, false, true}));
  // An unhandled pairing takes precedence at a start, so without this the next make() would
  // announce "pairing" and not ask for the full sync. The file now holds {true, true, false,
  // true}.
  companion.silo->sync([&] { companion.manager->didHandlePairingNotification(); });
  make(companion, masterStore, true);
  // "fullSyncError" comes from the manager before the restart; only "fullSyncRequest" is new.
  EXPECT_THAT(calls(companion), ElementsAre("fullSyncError", "fullSyncRequest"));
  companion.silo->sync([&] { companion.manager->setNeedsFullSync(); });
  EXPECT_THAT(calls(companion), ElementsAre("fullSyncError", "fullSyncRequest", "fullSyncDidComplete"));
  EXPECT_EQ(stateOf(device), (std::vector<bool>{true, false, false, true}));
  // The failed attempt left no trace on the watch: there is one "deleteAll", and it comes before
  // the objects of the sync that succeeded.
  EXPECT_THAT(calls(watch), ElementsAre("deleteAll", "added", "added"));
  EXPECT_EQ(in(watch, [&] { return watch.recorder.keys; }), (std::vector<std::string>{"x", "y"}));
}

TEST_F(SyncStoreManagerTest, ThePostPairingSyncAnnouncesOnceAndHearsOfResultsOnlyWhileItRuns) {
  companion.registry.pair();
  // Set up but restricted: wait for the coordinator.
  companion.coordinator->setSyncRestriction(1);
  masterStore->setPaired(true);
  {
    const PairedDevice d = *companion.registry.activeDevice();
    // With a handled pairing in the file, creation makes no call, so a "pairing" seen later can
    // only come from the setup or the start command.
    writeState(d, {true, false, false, true});  // nothing to resume
  }
  make(companion, masterStore, true);
  EXPECT_TRUE(calls(companion).empty());
  EXPECT_TRUE(in(companion, [&] { return companion.manager->syncRestricted(); }));
  masterStore->announceSetupAfterPairing();
  EXPECT_TRUE(calls(companion).empty());
  companion.coordinator->sendStartSyncCommand();
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  // The flag is false from the start command until the observer reports the finished state; in
  // between, the outcome of a full sync is passed on to the coordinator.
  EXPECT_FALSE(in(companion, [&] { return companion.manager->syncTrapDidFinishFlag(); }));
  companion.coordinator->sendStartSyncCommand();  // late repeat: announced already
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));

  // While the post-pairing sync runs the coordinator hears of results.
  companion.silo->sync([&] { companion.manager->setNeedsFullSync(); });
  settle();
  masterStore->failNextFullSync("broken");
  companion.silo->sync([&] { companion.manager->setNeedsFullSync(); });
  settle();
  EXPECT_EQ(companion.coordinator->completions(), 1);
  EXPECT_EQ(companion.coordinator->failures(), std::vector<std::string>{"broken"});
  // A state other than the finished one must pass unnoticed: the list below holds a single
  // "syncTrapDidFinish" for the two states set.
  companion.observer->setState(3);
  companion.observer->setState(ProgressObserver::kStateFinished);
  EXPECT_THAT(calls(companion), ElementsAre("pairing", "fullSyncDidComplete", "fullSyncError", "syncTrapDidFinish"));
  companion.silo->sync([&] { companion.manager->setNeedsFullSync(); });
  settle();
  // The post-pairing sync is over, so this further success is not reported and the count stays at
  // 1.
  EXPECT_EQ(companion.coordinator->completions(), 1);

  // Set up without a restriction: announced at once, and not again by the command.
  clearCalls(companion);
  companion.coordinator->setSyncRestriction(0);
  masterStore->announceSetupAfterPairing();
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  companion.coordinator->sendStartSyncCommand();
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));

  // Unpairing: restricted, no path, the delegate told.
  masterStore->unpair();
  EXPECT_THAT(calls(companion), ElementsAre("pairing", "unpairing"));
  EXPECT_TRUE(in(companion, [&] { return companion.manager->syncRestricted(); }));
  EXPECT_FALSE(in(companion, [&] { return companion.manager->fullPathForSyncState(); }));
}

// Changes whose delivery the owner never confirmed before an unpairing leave
// no delta in progress for the next pairing: its fresh state file records
// that pairing's first change, so a restart before it is confirmed resyncs.
TEST_F(SyncStoreManagerTest, ARepairingRecordsItsFirstChangeInTheFreshStateFile) {
  companion.registry.pair();
  masterStore->setPaired(true);
  make(companion, masterStore, true);
  EXPECT_THAT(calls(companion), ElementsAre("pairing"));
  companion.silo->sync([&] { companion.manager->addObject(record("a", 4), nullptr); });
  EXPECT_EQ(stateOf(*companion.registry.activeDevice()), (std::vector<bool>{false, false, true, true}));

  masterStore->unpair();
  EXPECT_THAT(calls(companion), ElementsAre("pairing", "sent ", "unpairing"));
  // pair() gives the device of the new pairing, and its state file is the one checked from here
  // on.
  const PairedDevice device = companion.registry.pair();
  masterStore->setPaired(true);
  masterStore->announceSetupAfterPairing();
  EXPECT_THAT(calls(companion), ElementsAre("pairing", "sent ", "unpairing", "pairing"));
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, false, true}));
  companion.silo->sync([&] { companion.manager->addObject(record("b", 4), nullptr); });
  settle();
  // If the delta flag in memory had outlived the unpairing, this change would not count as the
  // first one, and the file would still read {false, false, false, true}.
  EXPECT_EQ(stateOf(device), (std::vector<bool>{false, false, true, true}));
}

// A batched full sync: the block's states reach the store converted.
class BatchRecorder : public GXBatchSyncStoreManagerDelegate {
 public:
  std::vector<std::string> calls;
  // One entry per batch step: the keys it hands out and the state it answers.
  std::vector<std::pair<std::vector<std::string>, GXBatchSyncStoreManagerState>> steps;
  void handlePairingNotification() override { calls.push_back("pairing"); }
  void handleUnpairingNotification() override {}
  void objectAdded(const std::shared_ptr<GXSyncStoreObject>&) override {}
  void objectUpdated(const std::shared_ptr<GXSyncStoreObject>&) override {}
  void objectDeleted(const std::shared_ptr<GXSyncStoreObject>&) override {}
  void fullSyncDidComplete() override { calls.push_back("fullSyncDidComplete"); }
  void handleFullSyncRequest() override {}
  void encounteredErrorInFullSync(const std::string&) override { calls.push_back("fullSyncError"); }
  // Each full sync gets its own block, with a copy of `steps` and a position that starts at 0. The
  // position is shared through a pointer, so copies of the std::function go on from the same step
  // and do not start over. Asked beyond the last step, the block adds nothing and answers state 1.
  BatchBlock addObjectsInBatch() override {
    auto next = std::make_shared<size_t>(0);
    return [steps = steps, next](std::vector<std::vector<uint8_t>>& batch) {
      if (*next >= steps.size()) return kGXBatchSyncStoreManagerState1;
      const auto& [keys, state] = steps[(*next)++];
      for (const std::string& k : keys) batch.push_back(*GXAuthSerializer().dataWithObject(record(k, 4)));
      return state;
    };
  }
};

// Besides the swap, the table tests both sides of the range: 5 is the first value above it and -1
// the first below, and both become the store's 4.
TEST(GXBatchSyncStoreManagerTest, StatesConvertToTheStoresWithThreeAndFourSwapped) {
  const std::pair<int, int> table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 4}, {-1, 4}, {1000, 4}};
  for (auto [ours, store] : table) EXPECT_EQ(GXBatchSyncStoreManager::storeBatchState(ours), store) << ours;
}

// The owner may go away right after invalidate while a platform callback is
// still on its way and holds the manager (here the fixture holds it): nothing
// may reach the delegate then.
TEST_F(SyncStoreManagerTest, NothingReachesTheDelegateAfterInvalidate) {
  make(companion, masterStore, true);
  settle();
  clearCalls(companion);
  // The gate keeps the silo busy until the observer's callback is queued. Without it, invalidate()
  // could finish first and the callback might never be sent, so the test would pass without trying
  // the case it is for.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  companion.silo->async([&, opened] {
    opened.wait();
    companion.manager->invalidate();
  });
  companion.observer->setState(ProgressObserver::kStateFinished);  // queued behind the invalidate
  gate.set_value();
  // The fixture still holds the manager, so the late callback finds it alive and must be stopped
  // by its invalidated state. TearDown then invalidates the same manager again, so a second
  // invalidate() has to be harmless.
  EXPECT_TRUE(calls(companion).empty());
}

TEST_F(SyncStoreManagerTest, ABatchedFullSyncFeedsTheWatchBatchByBatch) {
  const PairedDevice device = companion.registry.pair();
  watch.registry.setActiveDevice(PairedDevice{"ID", plat::paths::map("/var/watch/pairing"), "20A1", "S"});
  masterStore->setPaired(true);
  make(watch, watchStore, false);
  BatchRecorder batches;
  // make() builds only managers fed all at once, so this test sets up its own silo and queue for
  // the companion's end.
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("BatchManagerSilo");
  std::shared_ptr<GXSilo> queue = GXDispatchSilo::create("BatchStoreQueue");
  std::shared_ptr<GXBatchSyncStoreManager> manager;
  silo->sync([&] {
    GXSyncStoreManager::Platform platform{masterStore, companion.coordinator, companion.observer, &companion.registry,
                                          [queue](std::function<void()> f) { queue->async(std::move(f)); }};
    manager = GXBatchSyncStoreManager::create("AUTH", platform, 2, true, silo, &batches);
    manager->setSyncStoreSerializer(std::make_shared<GXAuthSerializer>());
  });
  // Runs one full sync and returns the owner's calls for it alone. The steps must be in place
  // before setNeedsFullSync(), since the block copies them when it is made. settle() does not know
  // this silo and queue, so they are drained here first, and then settle() waits for the watch.
  auto fullSync = [&](std::vector<std::pair<std::vector<std::string>, GXBatchSyncStoreManagerState>> steps) {
    silo->sync([&] {
      batches.calls.clear();
      batches.steps = std::move(steps);
      manager->setNeedsFullSync();
    });
    for (int i = 0; i < 4; ++i) {
      queue->sync([] {});
      silo->sync([] {});
    }
    settle();
    std::vector<std::string> out;
    silo->sync([&] { out = batches.calls; });
    return out;
  };
  clearCalls(watch);

  // Two batches then a last one: the watch gets every object, in order.
  EXPECT_THAT(fullSync({{{"a", "b"}, kGXBatchSyncStoreManagerState0}, {{"c"}, kGXBatchSyncStoreManagerState2}}),
              ElementsAre("fullSyncDidComplete"));
  EXPECT_EQ(in(watch, [&] { return watch.recorder.keys; }), (std::vector<std::string>{"a", "b", "c"}));
  // The store keeps its batch states across syncs, so the list grows: 0, 2 here and 0, 2, 4, 3, 4
  // at the end.
  EXPECT_THAT(masterStore->batchStates(), ElementsAre(0, 2));

  // Our 3 is the store's error: the sync fails and the next start asks for one.
  clearCalls(watch);
  EXPECT_THAT(fullSync({{{"d"}, kGXBatchSyncStoreManagerState3}}), ElementsAre("fullSyncError"));
  // The batch with "d" was handed over together with the error state, and still none of it may
  // reach the watch.
  EXPECT_TRUE(in(watch, [&] { return watch.recorder.keys; }).empty());
  EXPECT_EQ(stateOf(device)[1], true);
  // Our 4 is the store's 3, which ends the sync; an out-of-range state is the store's error.
  EXPECT_THAT(fullSync({{{"e"}, kGXBatchSyncStoreManagerState4}}), ElementsAre("fullSyncDidComplete"));
  // The watch's keys were not cleared since the failed sync, so a lone "e" also shows that "d" did
  // not arrive late.
  EXPECT_EQ(in(watch, [&] { return watch.recorder.keys; }), (std::vector<std::string>{"e"}));
  EXPECT_EQ(stateOf(device)[1], false);
  EXPECT_THAT(fullSync({{{"f"}, static_cast<GXBatchSyncStoreManagerState>(9)}}), ElementsAre("fullSyncError"));
  EXPECT_THAT(masterStore->batchStates(), ElementsAre(0, 2, 4, 3, 4));

  // TearDown does not know this manager, so it is invalidated here, in its silo, while `batches`,
  // to which it holds a plain pointer, still exists.
  silo->sync([&] {
    manager->invalidate();
    manager.reset();
  });
}

}  // namespace

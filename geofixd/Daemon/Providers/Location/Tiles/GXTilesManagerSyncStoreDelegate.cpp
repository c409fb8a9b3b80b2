/*
 * Carries the sync store's callbacks, which arrive on a platform queue, over to the watch sync in
 * the manager's silo. Most go through inSilo(), which waits for the work and skips it once the
 * manager is gone; the observer's handler runs in the silo already and checks for the manager
 * itself. A full sync starts in beginSyncingAllObjects(), whose returned block is then called
 * until the tiles are used up.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerSyncStoreDelegate.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesWatchSync.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCat = "Generic";
}  // namespace

// fSync is a plain pointer, so it may be used only after fAlive has answered inside the silo.
GXTilesManagerSyncStoreDelegate::GXTilesManagerSyncStoreDelegate(GXTilesWatchSync& sync, std::shared_ptr<GXSilo> silo,
                                                                 GXWeakPtr<GXTilesManagerService> alive)
    : fSync(&sync), fSilo(std::move(silo)), fAlive(std::move(alive)) {}

plat::paireddevice::SyncStore::Executor GXTilesManagerSyncStoreDelegate::platformQueue() {
  // Immortal: the store may post to it while the process exits.
  static std::shared_ptr<GXSilo>& queue = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXTilesSyncStoreQueue"));
  // The queue is a static reference, so the executor captures nothing and can be copied and kept
  // without limit.
  return [](std::function<void()> f) { queue->async(std::move(f)); };
}

// The first check avoids waiting on the silo when the manager is already gone. The second is the
// one that counts: the manager can go while this call waits its turn, and inside the silo it
// cannot go between the check and the work.
void GXTilesManagerSyncStoreDelegate::inSilo(const std::function<void(GXTilesWatchSync&)>& work) {
  if (!fAlive.silo()) return;
  fSilo->sync([&] {
    if (fAlive.get()) work(*fSync);
  });
}

std::function<void()> GXTilesManagerSyncStoreDelegate::startHandler() {
  // The handler does not keep the delegate alive. The delegate must be owned by a shared_ptr
  // before this is called; otherwise the weak pointer is empty and the handler does nothing.
  std::weak_ptr<GXTilesManagerSyncStoreDelegate> weak = weak_from_this();
  return [weak] {
    auto self = weak.lock();
    if (!self) return;
    GXLOG(kCat, kGXLogStatus, "GtsPair, didReceiveStartSyncCommand (PS)\n");
    self->inSilo([](GXTilesWatchSync& sync) { sync.didReceiveStartSyncCommand(); });
  };
}

std::function<void(int)> GXTilesManagerSyncStoreDelegate::observerHandler() {
  // Called through the observer's executor, which is the manager's silo.
  return [sync = fSync, alive = fAlive](int state) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, observerDidChangeState (PS), %zd\n", static_cast<ssize_t>(state));
    if (alive.get()) sync->handleProgressObserver(state);
  };
}

void GXTilesManagerSyncStoreDelegate::objectAdded(const Bytes& object) {
  inSilo([&](GXTilesWatchSync& sync) { sync.handleReceivedObject(GXTilesWatchSync::Received::kAdded, object); });
}

void GXTilesManagerSyncStoreDelegate::objectUpdated(const Bytes& object) {
  inSilo([&](GXTilesWatchSync& sync) { sync.handleReceivedObject(GXTilesWatchSync::Received::kUpdated, object); });
}

void GXTilesManagerSyncStoreDelegate::objectDeleted(const Bytes& object) {
  inSilo([&](GXTilesWatchSync& sync) { sync.handleReceivedObject(GXTilesWatchSync::Received::kDeleted, object); });
}

void GXTilesManagerSyncStoreDelegate::willUpdate() { GXLOG(kCat, kGXLogStatus, "TILESYNC: willUpdate\n"); }
void GXTilesManagerSyncStoreDelegate::didUpdate() { GXLOG(kCat, kGXLogStatus, "TILESYNC: didUpdate\n"); }

void GXTilesManagerSyncStoreDelegate::allObjectsDeleted() {
  GXLOG(kCat, kGXLogStatus, "TILESYNC: syncStoreAllObjectsDeleted (CS)\n");
  inSilo([](GXTilesWatchSync& sync) { sync.removeAllWifiTiles(); });
}

void GXTilesManagerSyncStoreDelegate::didCompleteFullSync() {
  GXLOG(kCat, kGXLogStatus, "TILESYNC: syncStoreDidCompleteFullSync (CS)\n");
  inSilo([](GXTilesWatchSync& sync) { sync.didCompleteFullTileSync(); });
}

void GXTilesManagerSyncStoreDelegate::encounteredErrorInFullSync(const std::string& error) {
  GXLOG(kCat, kGXLogStatus, "TILESYNC: encounteredErrorInFullTilesSync (CS)\n");
  inSilo([&](GXTilesWatchSync& sync) { sync.encounteredErrorInFullSync(error); });
}

void GXTilesManagerSyncStoreDelegate::didUnpair() {
  GXLOG(kCat, kGXLogStatus, "TILESYNC: syncStoreDidUnpaird (CS)\n");
  inSilo([](GXTilesWatchSync& sync) { sync.didUnpair(); });
}

void GXTilesManagerSyncStoreDelegate::encounteredError(const std::string& error, const plat::ValueRef&) {
  GXLOG(kCat, kGXLogStatus, "TILESYNC: encounteredError, %s\n", error.c_str());
}

void GXTilesManagerSyncStoreDelegate::sentMessage(const plat::ValueRef&) {}

void GXTilesManagerSyncStoreDelegate::peerFinishedProcessing(const plat::ValueRef& context) {
  int32_t event = 0;
  // A missing context, a missing entry, a value of another kind and a number that does not convert
  // all end in the "no event" line. The event is only logged: the continuation goes on either way.
  const plat::ValueRef value = context ? context->entry(GXTilesWatchSync::kEventKey) : nullptr;
  if (value && value->is(plat::Kind::Number) && value->numberAs(event))
    GXLOG(kCat, kGXLogStatus, "GtsCont, ack, event, %d\n", event);
  else
    GXLOG(kCat, kGXLogStatus, "GtsCont, ack, no event\n");
  inSilo([](GXTilesWatchSync& sync) { sync.handleContinuationSync(true); });
}

void GXTilesManagerSyncStoreDelegate::didSetupAfterPairing() {
  GXLOG(kCat, kGXLogStatus, "GtsPair, syncStoreDidSetupAfterPairing (CS)\n");
  // One visit to the silo for all three steps, so no other work of the silo comes between them.
  inSilo([](GXTilesWatchSync& sync) {
    sync.signalWatchPairedStatus(GXTilesWatchSync::kSyncStoreSetUp);
    sync.createProgressObserver();
    sync.requestCurrentLocation();
  });
}

plat::paireddevice::SyncStore::BatchBlock GXTilesManagerSyncStoreDelegate::beginSyncingAllObjects() {
  // The full sync is set up before the block exists, because its first call already asks for
  // tiles.
  inSilo([](GXTilesWatchSync& sync) {
    sync.initiateFullSync(GXTilesManager_Type::kTileTypeWifi);
    sync.teardownLocationRequest("StartBatch");
  });
  GXLOG(kCat, kGXLogStatus, "TILESYNC: batchStoreAllObjects initiated\n");
  // The block holds a plain this, so the delegate must live as long as the store may call it.
  // Returning 0 asks for another call and 1 ends the batch.
  return [this](std::vector<Bytes>& batch) {
    // Starts as true for the case where the manager is gone: inSilo() then leaves it alone, the
    // batch stays empty and 1 ends the loop, where false would have the store ask for ever.
    bool complete = true;
    std::vector<plat::companionsync::SyncObject> objects;
    inSilo([&](GXTilesWatchSync& sync) { objects = sync.getSyncTiles(complete, GXTilesManager_Type::kTileTypeWifi); });
    std::string description;
    for (const auto& o : objects) description += o.description();
    GXLOG(kCat, kGXLogStatus, "TILESYNC: batchStoreAllObjects %d %lu: %s\n", complete,
          static_cast<unsigned long>(objects.size()), description.c_str());
    // The objects are this block's own, so encoding them no longer holds up the silo.
    for (const auto& o : objects) batch.push_back(o.encode());
    if (!complete) return 0;
    GXLOG(kCat, kGXLogStatus, "GtsPair, Batch Complete\n");
    return 1;
  };
}

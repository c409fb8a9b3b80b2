// GXTilesManagerSyncStoreDelegate: the delegate of the tiles sync store, of
// the pairing sync coordinator and of the pairing-progress observer. Each
// platform callback is handed to the watch sync in the manager's silo and
// waited for there (the observer's state is posted instead), so the work
// runs under the manager's rules while the platform's queue waits. Once the
// manager is gone (its weak handle answers nothing) callbacks do nothing.
//
// Threading: called on the platform's queues (the store's: platformQueue(),
// never the manager's silo); holds no state of its own.
//
//   auto delegate = std::make_shared<GXTilesManagerSyncStoreDelegate>(sync, silo, alive);
//   store->setDelegate(delegate, GXTilesManagerSyncStoreDelegate::platformQueue());
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "platform/paireddevice/SyncStore.h"

class GXTilesManagerService;
class GXTilesWatchSync;

class GXTilesManagerSyncStoreDelegate : public plat::paireddevice::SyncStore::Delegate,
                                        public std::enable_shared_from_this<GXTilesManagerSyncStoreDelegate> {
 public:
  using Bytes = plat::paireddevice::SyncStore::Bytes;
  GXTilesManagerSyncStoreDelegate(GXTilesWatchSync& sync, std::shared_ptr<GXSilo> silo, GXWeakPtr<GXTilesManagerService> alive);

  // The queue the store calls its delegate on (one per process).
  static plat::paireddevice::SyncStore::Executor platformQueue();
  // The coordinator's start command and the observer's state handler.
  std::function<void()> startHandler();
  std::function<void(int)> observerHandler();

  void objectAdded(const Bytes& object) override;
  void objectUpdated(const Bytes& object) override;
  void objectDeleted(const Bytes& object) override;
  void willUpdate() override;
  void didUpdate() override;
  void allObjectsDeleted() override;
  void didCompleteFullSync() override;
  void encounteredErrorInFullSync(const std::string& error) override;
  void didUnpair() override;
  void encounteredError(const std::string& error, const plat::ValueRef& context) override;
  void sentMessage(const plat::ValueRef& context) override;
  void peerFinishedProcessing(const plat::ValueRef& context) override;
  bool shouldPerformInitialFullSync() override { return false; }
  void didSetupAfterPairing() override;
  std::vector<Bytes> allObjects() override { return {}; }
  plat::paireddevice::SyncStore::BatchBlock beginSyncingAllObjects() override;

 private:
  // Runs `work` in the manager's silo and waits; nothing once it is gone.
  void inSilo(const std::function<void(GXTilesWatchSync&)>& work);

  GXTilesWatchSync* fSync;
  std::shared_ptr<GXSilo> fSilo;
  GXWeakPtr<GXTilesManagerService> fAlive;
};

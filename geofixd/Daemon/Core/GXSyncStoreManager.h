// GXSyncStoreManager: keeps one set of objects in step between this device
// and its paired watch over the platform's companion-sync store, the
// paired-sync coordinator, its progress observer and the paired-device
// registry (on this platform the stand-ins of plat::paireddevice; the daemon
// makes no manager on a TV). It adds a state file per store that survives
// restarts ("kGXHandledPairingNotification", "kGXFullSyncInProgress",
// "kGXDeltaSyncInProgress", "kGXHandledResetNotification") and funnels every
// platform callback into the owner's silo and on to its delegate, one call at
// a time.
//
// The state file is "<pairing data folder>/Geofixer/<client name>/SyncState",
// written whole and atomically (0600, folders made 0700) on every change; a
// pairing data folder outside the platform root is refused (no path, nothing
// read or written). At creation the file decides one delegate call: a
// pairing not yet handled, a full or delta sync cut short, or a reset not yet
// delivered.
//
// Threading: create, use and invalidate in `silo`. The store calls back on
// its own queue (given in Platform, not the silo): those calls are re-queued
// into the silo, and the full sync's objects and the initial-sync question
// are answered synchronously in the silo. The coordinator's start command
// may arrive on any thread; it is handled in the silo.
//
//   GXSyncStoreManager::Platform platform{store, coordinator, observer, &registry, storeQueue};
//   auto manager = GXFullSyncStoreManager::create("AUTH", platform, 2, isCompanion, silo, delegate);
//   // or GXBatchSyncStoreManager::create(...), whose delegate hands out batches
//   manager->addObject(record, context);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXSyncStoreObject.h"
#include "platform/value/Value.h"

class GXSilo;
namespace plat::paireddevice {
class SyncStore;
class SyncCoordinator;
class ProgressObserver;
class Registry;
}  // namespace plat::paireddevice

// What the owner implements. The ones with a body are optional.
class GXSyncStoreManagerDelegate {
 public:
  virtual ~GXSyncStoreManagerDelegate() = default;
  virtual void handlePairingNotification() = 0;
  virtual void handleUnpairingNotification() = 0;
  virtual void objectAdded(const std::shared_ptr<GXSyncStoreObject>& object) = 0;
  virtual void objectUpdated(const std::shared_ptr<GXSyncStoreObject>& object) = 0;
  virtual void objectDeleted(const std::shared_ptr<GXSyncStoreObject>& object) = 0;
  virtual void fullSyncDidComplete() = 0;
  virtual void handleFullSyncRequest() = 0;
  virtual void deleteAllObjects() {}
  virtual void willUpdate() {}
  virtual void didUpdate() {}
  virtual void sentMessageWithContext(const plat::ValueRef& /*context*/) {}
  virtual void peerFinishedProcessingMessageWithContext(const plat::ValueRef& /*context*/) {}
  virtual void encounteredErrorInFullSync(const std::string& /*error*/) {}
  virtual void encounteredErrorInMessageWithContext(const std::string& /*error*/, const plat::ValueRef& /*context*/) {}
  virtual void syncTrapDidFinish() {}
  virtual void shouldSendResetNotification() {}
};

// The delegate of a store whose full sync is fed all at once.
class GXFullSyncStoreManagerDelegate : public GXSyncStoreManagerDelegate {
 public:
  virtual std::vector<std::shared_ptr<GXSyncStoreObject>> addAllObjects() = 0;
};

// The result of one batch step of a batched full sync.
enum GXBatchSyncStoreManagerState : int {
  kGXBatchSyncStoreManagerState0 = 0,
  kGXBatchSyncStoreManagerState1 = 1,
  kGXBatchSyncStoreManagerState2 = 2,
  kGXBatchSyncStoreManagerState3 = 3,
  kGXBatchSyncStoreManagerState4 = 4,
};

// The delegate of a store whose full sync is fed in batches. The block takes
// the store's batch (serialized objects) as the store hands it over.
class GXBatchSyncStoreManagerDelegate : public GXSyncStoreManagerDelegate {
 public:
  using BatchBlock = std::function<GXBatchSyncStoreManagerState(std::vector<std::vector<uint8_t>>& batch)>;
  virtual BatchBlock addObjectsInBatch() = 0;
};

class GXSyncStoreManager : public std::enable_shared_from_this<GXSyncStoreManager> {
 public:
  using Executor = std::function<void(std::function<void()>)>;
  // Any of the four may be missing (an error record each; calls that need
  // it do nothing). `storeQueue` is where the store calls the manager.
  struct Platform {
    std::shared_ptr<plat::paireddevice::SyncStore> store;
    std::shared_ptr<plat::paireddevice::SyncCoordinator> coordinator;
    std::shared_ptr<plat::paireddevice::ProgressObserver> observer;
    plat::paireddevice::Registry* registry = nullptr;
    Executor storeQueue;
  };

  static constexpr const char* kHandledPairing = "kGXHandledPairingNotification";
  static constexpr const char* kFullSyncInProgress = "kGXFullSyncInProgress";
  static constexpr const char* kDeltaSyncInProgress = "kGXDeltaSyncInProgress";
  static constexpr const char* kHandledReset = "kGXHandledResetNotification";

  virtual ~GXSyncStoreManager();

  void setSyncStoreSerializer(std::shared_ptr<GXSyncStoreSerialization> serializer);
  void addObject(const GXSyncStoreObject& object, const plat::ValueRef& context);
  void updateObject(const GXSyncStoreObject& object, const plat::ValueRef& context);
  void deleteObject(const GXSyncStoreObject& object, const plat::ValueRef& context);
  void setNeedsFullSync();
  void didHandlePairingNotification();
  void sendingResetNotification();
  void didHandleResetNotification();
  void sentAllDeltaChanges();
  bool isSyncStoreActive();
  bool isSyncRestricted();
  void invalidate();

  // State (in the silo; tests).
  const std::optional<std::string>& fullPathForSyncState() const { return fFullPathForSyncState; }
  const std::optional<std::string>& watchBuildVersion() const { return fWatchBuildVersion; }
  bool isSyncCoordinatorReady() const { return fIsSyncCoordinatorReady; }
  bool syncTrapDidFinishFlag() const { return fSyncTrapDidFinish; }
  bool isDeltaSyncInProgress() const { return fIsDeltaSyncInProgress; }
  bool syncRestricted() const { return fSyncRestricted; }

 protected:
  GXSyncStoreManager(std::string clientName, Platform platform, int priority, bool isMaster,
                     std::shared_ptr<GXSilo> silo, GXSyncStoreManagerDelegate* delegate);
  void start();
  // The objects of a full sync, in the silo.
  virtual std::vector<std::vector<uint8_t>> allObjectsInSilo() = 0;
  // The block of a batched full sync, in the silo; none feeds it all at once.
  virtual std::function<int(std::vector<std::vector<uint8_t>>&)> batchBlockInSilo() { return {}; }
  GXSyncStoreManagerDelegate* fDelegate;
  std::shared_ptr<GXSyncStoreSerialization> fSerializer;

 private:
  class StoreDelegate;
  enum class Change { Add, Update, Delete };
  void change(Change kind, const GXSyncStoreObject& object, const plat::ValueRef& context);
  void forward(Change kind, const std::vector<uint8_t>& bytes);
  void checkSyncStoreState();
  void updateActivePairedWatchInfo();
  bool createSyncStoreState();
  void updateSyncStoreState(bool value, const char* key);
  plat::ValueRef readState() const;
  void handlePairing();
  void handleUnpairing();
  void onSetupAfterPairing();
  void onStartSyncCommand();
  void onProgressState(int state);
  void onFullSyncCompleted();
  void onFullSyncFailed(const std::string& error);
  std::shared_ptr<GXSyncStoreObject> decode(const std::vector<uint8_t>& bytes);
  // Queues `f` into the silo while the manager lives.
  void inSilo(std::function<void(GXSyncStoreManager&)> f);

  std::string fClientName;
  std::shared_ptr<GXSilo> fSilo;
  Platform fPlatform;
  std::shared_ptr<StoreDelegate> fStoreDelegate;
  std::optional<std::string> fFullPathForSyncState;
  std::optional<std::string> fWatchBuildVersion;
  bool fEnableEncryption = true;
  bool fIsSyncCoordinatorReady = false;
  bool fSyncTrapDidFinish = true;
  bool fIsDeltaSyncInProgress = false;
  bool fSyncRestricted = true;
  bool fShouldWatchInitiateInitialSync = false;
  int fPriority = 0;
};

class GXFullSyncStoreManager : public GXSyncStoreManager {
 public:
  static std::shared_ptr<GXFullSyncStoreManager> create(std::string clientName, Platform platform, int priority,
                                                        bool isMaster, std::shared_ptr<GXSilo> silo,
                                                        GXFullSyncStoreManagerDelegate* delegate);

 protected:
  using GXSyncStoreManager::GXSyncStoreManager;
  std::vector<std::vector<uint8_t>> allObjectsInSilo() override;
};

class GXBatchSyncStoreManager : public GXSyncStoreManager {
 public:
  static std::shared_ptr<GXBatchSyncStoreManager> create(std::string clientName, Platform platform, int priority,
                                                         bool isMaster, std::shared_ptr<GXSilo> silo,
                                                         GXBatchSyncStoreManagerDelegate* delegate);
  // The store's batch state for one of ours: 3 and 4 trade places, anything
  // out of range is the store's error state 4.
  static int storeBatchState(int state);

 protected:
  using GXSyncStoreManager::GXSyncStoreManager;
  std::vector<std::vector<uint8_t>> allObjectsInSilo() override { return {}; }
  std::function<int(std::vector<std::vector<uint8_t>>&)> batchBlockInSilo() override;
};

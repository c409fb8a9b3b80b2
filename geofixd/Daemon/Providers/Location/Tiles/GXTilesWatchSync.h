// GXTilesWatchSync: the paired-watch tile sync of the tiles manager. On a
// watch companion it copies the Wi-Fi tiles to the watch through the
// platform's companion sync store on "com.zarvo.private.pewter.location.
// wifitilesync": after a pairing a full sync in one-tile batches, then single
// add, update and delete events from a queue, one in flight at a time, each
// waiting for the watch's acknowledgement. The state (-1 unpaired, 0 watch,
// 1 pairing sync started, 2 store set up, 3 full sync running, 4 done), the
// clean mark and the pairing identifier live in the daemon cache. On the
// watch it applies received objects to the Wi-Fi tile set.
//
// The platform facilities (plat::companionsync) are looked up once per
// process; where one is absent the work that needs it is skipped. This
// platform offers none, so in the daemon nothing here is ever created.
//
// Objects from the other device are checked before anything is written: the
// identifier must be a tile id's sync string, tile bytes must parse as a
// Wi-Fi tile of that id, times must be finite numbers; anything else is
// logged and dropped. A received tile goes through an exclusive 0600
// temporary file in the Wi-Fi tile directory, renamed into place.
//
// Threading: owned by the manager and used in its silo, under the manager's
// mutex. Platform callbacks reach it through GXTilesManagerSyncStoreDelegate.
//
//   GXTilesWatchSync sync(manager, isCompanion, isWatch);   // in the silo
//   sync.setUp();
//   sync.addTileSync(tile);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "platform/companionsync/SyncObject.h"
#include "platform/value/Value.h"

class GXTilesManagerService;
class GXTilesManagerSyncStoreDelegate;
class GXTileFile;
class GXTilesSet;
namespace plat::paireddevice {
class SyncStore;
class SyncCoordinator;
class ProgressObserver;
}  // namespace plat::paireddevice

class GXTilesWatchSync {
 public:
  static constexpr const char* kChannel = "com.zarvo.private.pewter.location.wifitilesync";
  // The daemon's paired-sync service name (a deployment value).
  static constexpr const char* kPairedSyncServiceName = "com.zarvo.geofixd.pairedsync.tiles";
  // The watch faces location bundle (a deployment value).
  static constexpr const char* kWatchFacesBundle = "WatchFaces";
  static constexpr double kMessageTimeToLive = 604800;

  static constexpr const char* kStateKey = "kGXCompanionTrinketTilesStatus";
  static constexpr const char* kCleanKey = "kGXCompanionTilesSyncClean";
  static constexpr const char* kPairingIdKey = "kGXTilesWatchPairingID";
  static constexpr const char* kDataKey = "kGXTileSyncObjectDataKey";
  static constexpr const char* kAccessTimestampKey = "kGXTileSyncObjectAccessTimestampKey";
  static constexpr const char* kManifestKey = "kGXTileSyncControlManifest";
  static constexpr const char* kRequestKey = "kGXTileSyncControlRequest";
  static constexpr const char* kControlIdentifier = "Control";
  static constexpr const char* kEventKey = "Event";

  enum SyncEventId : int32_t { kSyncEventAdd = 1, kSyncEventUpdate = 2, kSyncEventDelete = 3 };
  static constexpr int32_t kEventManifest = 16;
  static constexpr int32_t kEventRequest = 49;
  struct SyncEvent {
    SyncEventId id;
    TileId tileId;
  };
  enum TrinketPairedSignal : int32_t { kPairingSyncStarted = 0, kSyncStoreSetUp = 1 };
  enum class Received { kAdded, kUpdated, kDeleted };

  GXTilesWatchSync(GXTilesManagerService& manager, bool isCompanion, bool isWatch);
  ~GXTilesWatchSync();
  GXTilesWatchSync(const GXTilesWatchSync&) = delete;
  GXTilesWatchSync& operator=(const GXTilesWatchSync&) = delete;

  bool isEnabled() const { return fIsCompanion || fIsWatch; }
  // The watch role, which this platform never takes, for tests of its side.
  void TEST_setWatchRole(bool watch) { fIsWatch = watch; }
  bool isCompanion() const { return fIsCompanion; }

  // Construction's set-up and shutdown's release (only when enabled).
  void setUp();
  void shutdown();

  // ---- queueing (companion) ----
  void addTileSync(const GXTileFile& tile);
  void updateTileSync(const GXTileFile& tile);
  void deleteTileSync(const GXTileFile& tile);
  void doUpdateTileSync(int kind, const std::string& fileName, const GXTileFile& tile);

  // ---- sending (companion) ----
  void handleContinuationSync(bool fromAck);
  bool sendEventToTrinket(SyncEventId id, const TileId& tileId);
  void sendCompanionManifest(const char* reason, bool force, const std::vector<TileId>& tiles);
  void sendCompanionManifest(const char* reason, bool force);

  // ---- pairing (companion) ----
  int64_t checkWatchPairedStatus();
  void setWatchPairedStatus(int64_t state, bool force);
  void signalWatchPairedStatus(int32_t signal);
  bool isPaired();
  bool isNewPairing();
  void prepareToPairWithWatch();
  void doFullTileSync(const char* reason);
  void initiateFullSync(uint32_t tileType);
  std::vector<plat::companionsync::SyncObject> getSyncTiles(bool& complete, uint32_t tileType);
  void didCompleteFullTileSync();
  void encounteredErrorInFullSync(const std::string& error);
  void didUnpair();
  void didReceiveStartSyncCommand();
  void createProgressObserver();
  void handleProgressObserver(int64_t state);
  void requestCurrentLocation();
  void teardownLocationRequest(const char* reason);
  void onBundleLocationNotification(int32_t notification, double age, double accuracy);
  void manageSyncCleanState(bool dirty, const char* reason);
  bool isTilesSyncInProgress();

  // ---- receiving ----
  // What a received object asks, once checked; kDrop for anything else.
  struct ReceivedObject {
    enum Action { kDrop, kAdd, kUpdate, kDelete, kManifest, kRequest } action = kDrop;
    std::string identifier;
    TileId tileId{GXTilesManager_Type::kTileTypeWifi};
    double accessTime = 0;
    std::vector<uint8_t> data;
    std::vector<std::string> tiles;
  };
  static ReceivedObject readReceivedObject(Received kind, const std::vector<uint8_t>& bytes);
  // An object the store delivered (bytes from the other device).
  void handleReceivedObject(Received kind, const std::vector<uint8_t>& bytes);
  // The watch's operations.
  void addTile(const TileId& tileId, const std::vector<uint8_t>& bytes, double accessTime);
  void updateTileAccessTimestamp(const TileId& tileId, double accessTime);
  void deleteTile(const TileId& tileId, double accessTime);
  void processCompanionManifest(const std::vector<std::string>& tiles);
  void processTrinketRequestFromManifest(const std::vector<std::string>& tiles);

  // ---- triggers from the rest of the manager ----
  void onFirstUnlock();
  void onUnlock();
  void onLocationServicesOff();
  // The watch at the first listing and at each later unlock: pending
  // updates, then deletes, replayed (or, with location services off, every
  // tile cleared); the lists emptied.
  void replayPendingOperations();
  // The store emptied the watch's copy: every Wi-Fi tile goes with its data.
  void removeAllWifiTiles();

  // A free unique "t…" name for a tile arriving from the other device.
  static std::string generateUniqueTileFileName(const TileId& tileId);

  // What tests look at.
  int64_t state() const { return fCompanionTrinketState; }
  bool inFullSync() const { return fInFullSync; }
  bool syncTrap() const { return fSyncTrap; }
  bool eventPending() const { return fSyncEventPending; }
  size_t queueLength() const { return fSyncEvents.size(); }
  bool fullSyncOnFirstUnlock() const { return fFullSyncOnFirstUnlock; }
  bool hasBundleLocationRequest() const { return fBundleLocation != nullptr; }
  const std::shared_ptr<plat::paireddevice::SyncStore>& store() const { return fSyncStore; }

 private:
  struct PairingGroup;
  GXTilesSet& wifiSet();
  void enterPairingGroup(int count, const char* reason);
  void leavePairingGroup();
  void queue(SyncEventId id, const GXTileFile& tile, const char* name);
  void sendControl(const char* key, const std::vector<std::string>& tiles, int32_t event);
  // Whether the watch's operation may run here; logs it when not.
  bool inWatchRole(const char* operation) const;
  void saveCache();
  void cacheSetClean(bool clean, bool save);
  bool cacheIsClean();

  GXTilesManagerService& fManager;
  const bool fIsCompanion;
  bool fIsWatch;
  int64_t fCompanionTrinketState = -1;
  std::string fCurrentWatchPairingID;
  std::string fCachedWatchPairingID;
  bool fLeaveGroupOnSyncStoreSetup = false;
  bool fLeaveGroupOnPairingSyncStart = false;
  std::shared_ptr<PairingGroup> fPairingGroup;
  std::shared_ptr<GXTilesManagerSyncStoreDelegate> fSyncStoreDelegate;
  std::shared_ptr<plat::paireddevice::SyncStore> fSyncStore;
  std::shared_ptr<plat::paireddevice::SyncCoordinator> fSyncCoordinator;
  std::shared_ptr<plat::paireddevice::ProgressObserver> fProgressObserver;
  std::vector<SyncEvent> fSyncEvents;
  bool fSyncEventPending = false;
  bool fSyncTrap = false;
  bool fInFullSync = false;
  bool fFullSyncOnFirstUnlock = false;
  bool fManifestPending = false;
  bool fManifestInFlight = false;
  uint32_t fSyncAddedCount = 0;
  struct BundleLocation;
  std::unique_ptr<BundleLocation> fBundleLocation;
};

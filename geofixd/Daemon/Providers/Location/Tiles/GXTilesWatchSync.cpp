/*
 * Keeps the Wi-Fi tiles of a companion device and its paired watch in step. On the companion,
 * pairing signals lead to a full sync whose tiles are handed out one per getSyncTiles call;
 * afterwards single add, update and delete events wait in fSyncEvents and go out with one
 * unacknowledged at a time. In manifest mode the companion sends a list of tile ids and queues the
 * tiles the watch asks for. On the watch, received objects are decoded, checked and applied to
 * tile set, files and database. fCompanionTrinketState, kept in the daemon cache, decides which
 * steps may run.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesWatchSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <set>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerSyncStoreDelegate.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileParser.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"
#include "platform/companionsync/Facilities.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/value/SaturatingCast.h"

using namespace GXTilesManager_Type;
using plat::companionsync::SyncObject;
using time_point = GXWifiAccessPointLocationService::time_point;

namespace {

constexpr const char* kCat = "Generic";

double nowSeconds() { return gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count(); }
time_point at(double seconds) { return time_point(time_point::duration(seconds)); }
double seconds(time_point t) { return t.time_since_epoch().count(); }

plat::ValueRef eventContext(int32_t event) {
  return plat::Value::dictionary({{GXTilesWatchSync::kEventKey, plat::Value::int32(event)}});
}

// A finite number, or none.
bool finiteTime(const plat::ValueRef& value, double& out) {
  // numberAs fills out before isfinite looks at it, so a NaN or infinity stays in out while the
  // result is false. Callers must go by the result.
  return value && value->is(plat::Kind::Number) && value->numberAs(out) && std::isfinite(out);
}

// The tile id of a sync string, or an invalid id: only what serialize() writes.
TileId parseSyncString(const std::string& text) {
  TileId id(text);
  // Comparing with serialize() rejects a string that parses but is spelled differently, so a tile
  // has one accepted spelling. processCompanionManifest depends on this when it sends the received
  // text back in its request.
  if (!id.isValid() || id.serialize() != text) return TileId(kTileTypeWifi);
  return id;
}

std::vector<std::string> stringsOf(const plat::ValueRef& array) {
  std::vector<std::string> out;
  for (const plat::ValueRef& element : array->elements()) {
    if (element && element->is(plat::Kind::String)) out.push_back(element->str());
    else GXLOG_ERROR("GtsManif, dropping a non-string tile id\n");
  }
  return out;
}

}  // namespace

// Counts down the callbacks that must arrive before a full sync may start. leavePairingGroup
// lowers remaining and has onEmpty run when it reaches zero. The identity of the shared pointer
// tells the current group from a replaced one.
struct GXTilesWatchSync::PairingGroup {
  int remaining = 0;
  std::function<void()> onEmpty;
};

// The client is built on the provider's raw pointer, so it must go first. Members are destroyed in
// reverse order of declaration, which gives that order even where teardownLocationRequest is not
// used, as in shutdown.
struct GXTilesWatchSync::BundleLocation {
  std::unique_ptr<GXServiceLocationProvider> provider;
  std::unique_ptr<GXBundleLocationProvider_Type::Client> client;
};

GXTilesWatchSync::GXTilesWatchSync(GXTilesManagerService& manager, bool isCompanion, bool isWatch)
    : fManager(manager), fIsCompanion(isCompanion), fIsWatch(isWatch) {}

GXTilesWatchSync::~GXTilesWatchSync() = default;

GXTilesSet& GXTilesWatchSync::wifiSet() { return fManager.getTilesSet(kTileTypeWifi); }

void GXTilesWatchSync::saveCache() { GXDaemonCache::instance()->store(); }

// The local starts false and the result of get is ignored, so a lookup that leaves it alone counts
// as not clean. That leans toward one full sync too many, not a missed tile.
bool GXTilesWatchSync::cacheIsClean() {
  bool clean = false;
  GXDaemonCache::instance()->get(kCleanKey, clean, -1);
  return clean;
}

// With save false there is no store() here. The full sync methods pass true, since a restart in
// the middle of a full sync must find the flag not clean.
void GXTilesWatchSync::cacheSetClean(bool clean, bool save) {
  GXDaemonCache::instance()->set(kCleanKey, clean);
  if (save) saveCache();
}

void GXTilesWatchSync::setUp() {
  GXMutexGuard guard(fManager.fMutex);
  if (!isEnabled()) return;
  GXLOG(kCat, kGXLogStatus, "TILESYNC: initializing sync store\n");
  if (const auto* makeStore = plat::companionsync::syncStore();
      makeStore != nullptr && plat::companionsync::hasSyncObject()) {
    fSyncStoreDelegate = std::make_shared<GXTilesManagerSyncStoreDelegate>(*this, fManager.fSilo, fManager.fWeak.weak());
    fSyncStore = (*makeStore)({kChannel, false, false, fIsCompanion});
    if (fSyncStore) {
      fSyncStore->setMessageTimeToLive(kMessageTimeToLive);
      fSyncStore->setDelegate(fSyncStoreDelegate, GXTilesManagerSyncStoreDelegate::platformQueue());
    }
  }
  // On a device that is just a watch, this call is what sets the state to 0, because
  // prepareToPairWithWatch returns at once there. On the companion it loads the stored state.
  checkWatchPairedStatus();
  if (fIsCompanion && fSyncStore) fSyncStore->requestClientAcknowledgements();
  GXLOG(kCat, kGXLogStatus, "TILESYNC: initializing sync coordinator\n");
  if (const auto* makeCoordinator = plat::companionsync::syncCoordinator()) {
    fSyncCoordinator = (*makeCoordinator)(kPairedSyncServiceName);
    if (fSyncCoordinator && fSyncStoreDelegate) fSyncCoordinator->setStartHandler(fSyncStoreDelegate->startHandler());
  }
  // This must follow the creation of store and coordinator: isPaired asks the store, and without a
  // coordinator a paired companion takes the unrestricted path and starts a full sync at once.
  prepareToPairWithWatch();
  fSyncEvents.clear();
  if (fIsCompanion && !fManager.fIsManifestMode) {
    const bool clean = cacheIsClean();
    // The event queue lives in memory, so events left over from the last run are gone. A flag that
    // is not clean together with state 3 or 4 means there may have been some, or that a full sync
    // was cut short. A full sync at the first unlock makes up for both.
    if (!clean && isTilesSyncInProgress()) fFullSyncOnFirstUnlock = true;
    GXLOG(kCat, kGXLogStatus, "GtsFile, Init, %d, syncState, %d, inProgress, %d, fullsync?, %d\n", clean,
          static_cast<int>(fCompanionTrinketState), isTilesSyncInProgress(), fFullSyncOnFirstUnlock);
  }
}

void GXTilesWatchSync::shutdown() {
  GXMutexGuard guard(fManager.fMutex);
  if (!isEnabled()) return;
  fBundleLocation.reset();
  if (plat::companionsync::syncCoordinator() != nullptr && fSyncCoordinator) {
    GXLOG(kCat, kGXLogStatus, "TILESYNC: finalizing sync coordinator\n");
    // The handler is detached before the reference is dropped, so a coordinator still held
    // elsewhere cannot call into this object later. The store below is treated the same way.
    fSyncCoordinator->setStartHandler({});
    fSyncCoordinator.reset();
  }
  if (plat::companionsync::syncStore() != nullptr && fSyncStore) {
    GXLOG(kCat, kGXLogStatus, "TILESYNC: finalizing sync store\n");
    fSyncStore->setDelegate({}, {});
    fSyncStore.reset();
    fSyncStoreDelegate.reset();
  }
  fProgressObserver.reset();
  // A block already queued by leavePairingGroup holds the group weakly, so after this reset its
  // lock fails and onEmpty does not run.
  fPairingGroup.reset();
}

// ---- state ----

bool GXTilesWatchSync::isTilesSyncInProgress() {
  if (!isEnabled()) return false;
  GXLOG(kCat, kGXLogStatus, "TILESYNC: GXCompanionTrinketState = %zd\n", static_cast<ssize_t>(fCompanionTrinketState));
  // The values as this code sets them: 0 on a watch, -1 when nothing is paired or stored, 1 and 2
  // around the pairing signals, 3 once a full sync is asked for, 4 once it has completed. Single
  // events are queued in 0, 3 and 4 alone.
  switch (fCompanionTrinketState) {
    case 0:
    case 3:
    case 4:
      return true;
    case -1:
    case 1:
    case 2:
      return false;
    default:
      GXLOG_ERROR("TILESYNC: unknown state for GXCompanionTrinketState: %zd\n",
                  static_cast<ssize_t>(fCompanionTrinketState));
      return false;
  }
}

// More than a query: on the companion it overwrites the state in memory with the stored one, and
// writes -1 when nothing is stored. On a watch the 0 is not written to the cache.
int64_t GXTilesWatchSync::checkWatchPairedStatus() {
  if (fIsWatch) {
    fCompanionTrinketState = 0;
  } else if (fIsCompanion) {
    long long stored = 0;
    if (GXDaemonCache::instance()->get(kStateKey, stored, -1)) fCompanionTrinketState = stored;
    else setWatchPairedStatus(-1, true);
  } else {
    GXLOG_ERROR("GtsPair, Not Watch compatible. Device paired status should not be checked.\n");
    return -1;
  }
  GXLOG(kCat, kGXLogStatus, "GtsPair, GXCompanionTrinketState: %zd\n", static_cast<ssize_t>(fCompanionTrinketState));
  return fCompanionTrinketState;
}

// Without force the state can only rise: in state 2 a request for 1 is logged and refused, and so
// is a repeated 2. Going back, as didUnpair does with -1 or doFullTileSync does from 4 to 3, needs
// force.
void GXTilesWatchSync::setWatchPairedStatus(int64_t state, bool force) {
  if (!isEnabled()) {
    GXLOG_ERROR("GtsPair, Neither Watch nor Watch compatible. Paired status should not be set.\n");
    return;
  }
  const auto from = static_cast<ssize_t>(fCompanionTrinketState);
  const auto to = static_cast<ssize_t>(state);
  GXLOG(kCat, kGXLogStatus, "GtsPair, Force change GXCompanionTrinketState from %zd to %zd? [%s]\n", from, to,
        force ? "YES" : "NO");
  if (force) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, Forcefully changing GXCompanionTrinketState from %zd to %zd\n", from, to);
  } else if (state > fCompanionTrinketState) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, stat> kGXTiles. Changing GXCompanionTrinketState from %zd to %zd\n", from, to);
  } else {
    GXLOG(kCat, kGXLogStatus, "GtsPair, Not changing GXCompanionTrinketState from %zd to %zd \n", from, to);
    return;
  }
  GXDaemonCache::instance()->set(kStateKey, static_cast<long long>(state));
  saveCache();
  fCompanionTrinketState = state;
}

bool GXTilesWatchSync::isPaired() {
  plat::paireddevice::Registry* registry = plat::companionsync::registry();
  // Both sources must agree: the registry must know a pairing ID and the store must report itself
  // paired. A missing registry or store counts as not paired, which sends prepareToPairWithWatch
  // down its waiting path.
  return registry != nullptr && registry->pairingID() && fSyncStore && fSyncStore->isPaired();
}

// Has a side effect: it records the current pairing ID when that differs from the stored one, so
// it gives true once per change. With "A" stored and "B" current, the first call stores "B" and
// gives true, and the next gives false.
bool GXTilesWatchSync::isNewPairing() {
  if (!fIsCompanion) {
    GXLOG_ERROR("GtsPair, isCompanion:%zd, isWatch:%zd\n", static_cast<ssize_t>(fIsCompanion),
                static_cast<ssize_t>(fIsWatch));
    return false;
  }
  plat::paireddevice::Registry* registry = plat::companionsync::registry();
  std::optional<std::string> current = registry ? registry->pairingID() : std::nullopt;
  fCurrentWatchPairingID = current.value_or("");
  GXDaemonCache& cache = *GXDaemonCache::instance();
  if (!current) {
    // Forgetting the ID makes the next pairing count as new, even with the same watch as before.
    cache.remove(kPairingIdKey, -1);
    return false;
  }
  std::string cached;
  if (!cache.get(kPairingIdKey, cached, -1) || cached.empty()) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, newPairing, not in cache, writing, %s\n", current->c_str());
    cache.set(kPairingIdKey, *current);
    saveCache();
    fCachedWatchPairingID = *current;
    return true;
  }
  if (cached != *current) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, newPairing, not fCachedWatchPairingID, %s, writing, %s\n", cached.c_str(),
          current->c_str());
    cache.set(kPairingIdKey, *current);
    saveCache();
    fCachedWatchPairingID = *current;
    return true;
  }
  return false;
}

// Replaces a group that is still waiting, whose onEmpty then cannot run. prepareToPairWithWatch
// passes 1 when it sets one leave flag and 2 when it sets both, since a flag allows one leave.
void GXTilesWatchSync::enterPairingGroup(int count, const char* reason) {
  auto group = std::make_shared<PairingGroup>();
  group->remaining = count;
  std::string why = reason;
  group->onEmpty = [this, why] {
    // This group was entered with nothing paired, so the ID can be known only by now. Recording it
    // keeps isNewPairing from reporting the same watch as new at the next setUp in state 4, which
    // would start another full sync.
    if (why == "Dispatch2Enter") {
      plat::paireddevice::Registry* registry = plat::companionsync::registry();
      std::optional<std::string> current = registry ? registry->pairingID() : std::nullopt;
      fCurrentWatchPairingID = current.value_or("");
      if (current) {
        GXLOG(kCat, kGXLogStatus, "GtsPair, first pairing, %s\n", current->c_str());
        GXDaemonCache::instance()->set(kPairingIdKey, *current);
        saveCache();
        fCachedWatchPairingID = *current;
      } else {
        GXLOG(kCat, kGXLogStatus, "GtsPair, first pairing nil\n");
      }
    }
    doFullTileSync(why.c_str());
  };
  fPairingGroup = std::move(group);
}

void GXTilesWatchSync::leavePairingGroup() {
  // A leave without a group, or beyond its count, is ignored, so remaining does not go below zero.
  if (!fPairingGroup || fPairingGroup->remaining <= 0) return;
  if (--fPairingGroup->remaining > 0) return;
  std::weak_ptr<PairingGroup> weak = fPairingGroup;
  auto alive = fManager.fWeak.weak();
  // Runs in the silo once the callbacks that emptied it are done.
  fManager.fSilo->async([this, weak, alive] {
    if (!alive.get()) return;
    GXMutexGuard guard(fManager.fMutex);
    // Between the last leave and this block another prepareToPairWithWatch may have put a new
    // group in place; the old one must not start a sync then.
    if (auto group = weak.lock(); group && group == fPairingGroup) group->onEmpty();
  });
}

void GXTilesWatchSync::prepareToPairWithWatch() {
  if (!fIsCompanion) return;
  checkWatchPairedStatus();
  if (isPaired()) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, GXCompanionTrinketState = %zd\n", static_cast<ssize_t>(fCompanionTrinketState));
    const int64_t s = fCompanionTrinketState;
    // In state 4 the full sync is already done, so work is needed just for a new pairing. The &&
    // keeps isNewPairing, which records the ID, from running in the other states. State 0 belongs
    // to the watch and stops here.
    const bool proceed = s == -1 || s == 1 || s == 2 || s == 3 || (s == 4 && isNewPairing());
    if (!proceed) return;
    // Without a coordinator nothing would ever start the sync: as unrestricted.
    if (!fSyncCoordinator || fSyncCoordinator->syncRestriction() == 0) {
      // No signal is awaited on this path. With both flags cleared, one that still arrives is
      // refused by signalWatchPairedStatus and cannot change the state.
      fLeaveGroupOnSyncStoreSetup = false;
      fLeaveGroupOnPairingSyncStart = false;
      doFullTileSync("no sync restriction");
      return;
    }
    // Paired but restricted: the store already reports the pairing, so one signal, the start of
    // the pairing sync, is awaited.
    fLeaveGroupOnPairingSyncStart = true;
    if (fCompanionTrinketState != 2) setWatchPairedStatus(2, true);
    enterPairingGroup(1, "Dispatch1Enter");
    GXLOG(kCat, kGXLogStatus, "GtsPair, Wait for PS\n");
    return;
  }
  // Nothing is paired yet, so both signals are needed, in either order. -1 is stored so that they
  // can raise the state from there.
  fLeaveGroupOnSyncStoreSetup = true;
  fLeaveGroupOnPairingSyncStart = true;
  setWatchPairedStatus(-1, true);
  enterPairingGroup(2, "Dispatch2Enter");
  GXLOG(kCat, kGXLogStatus, "GtsPair, Wait for PS/CS\n");
}

void GXTilesWatchSync::signalWatchPairedStatus(int32_t signal) {
  if (!fIsCompanion) return;
  bool* flag = nullptr;
  int64_t state = 0;
  if (signal == kSyncStoreSetUp) {
    flag = &fLeaveGroupOnSyncStoreSetup;
    state = 2;
  } else if (signal == kPairingSyncStarted) {
    flag = &fLeaveGroupOnPairingSyncStart;
    state = 1;
  } else {
    GXLOG_ERROR(
        "GtsPair, Unknown signal about a paired trinket from an alien API. Please extend this list.\n");
    return;
  }
  GXLOG(kCat, kGXLogStatus, "GtsPair, signal, state, %zd, signal, %d, leaveGroup, %d\n",
        static_cast<ssize_t>(fCompanionTrinketState), signal, *flag);
  if (!*flag) {
    GXLOG_ERROR("GtsPair, signal %d was not expected in state %zd\n", signal,
                static_cast<ssize_t>(fCompanionTrinketState));
    return;
  }
  // The unforced change keeps the higher value whatever the order: from -1, set-up then start
  // gives 2 and stays 2, while start then set-up gives 1 and then 2.
  setWatchPairedStatus(state, false);
  // Each callback leaves the group once: a repeated one must not empty it.
  *flag = false;
  leavePairingGroup();
}

// ---- full sync ----

void GXTilesWatchSync::doFullTileSync(const char* reason) {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsPair, doFullTileSync, %s, queuewas, %ld\n", reason,
        static_cast<long>(fSyncEvents.size()));
  // The flag is saved as not clean before the sync begins, so setUp after a restart can tell that
  // work was left unfinished.
  cacheSetClean(false, true);
  GXLOG(kCat, kGXLogStatus, "TILESYNC: starting full tile sync \n");
  setWatchPairedStatus(3, true);
  // Queued events are dropped because the full sync walks the whole tile set. fInFullSync then
  // holds back new events until didCompleteFullTileSync.
  fSyncEvents.clear();
  fSyncEventPending = false;
  fInFullSync = true;
  if (fSyncStore) fSyncStore->setNeedsFullSync();
  GXLOG(kCat, kGXLogStatus, "TILESYNC: reset\n");
}

// Marks the tiles of the type as unsent, so that getSyncTiles starts from the beginning. synced is
// guarded by the tile's own mutex, taken here for one tile at a time. Queue and flags are reset as
// in doFullTileSync, whether or not the sync was asked for there.
void GXTilesWatchSync::initiateFullSync(uint32_t tileType) {
  if (!fIsCompanion) return;
  GXTilesSet& set = fManager.getTilesSet(tileType);
  const double now = nowSeconds();
  GXLOG(kCat, kGXLogStatus,
        "GtsPair, Initiate Batch, %lu, synctrap, %d, queuewas, %ld, locage, %.0f, locacc, %.0f\n",
        static_cast<unsigned long>(set.tiles.size()), fSyncTrap, static_cast<long>(fSyncEvents.size()),
        now - fManager.fLastLocation.timestamp, fManager.fLastLocation.horizontalAccuracy);
  for (auto& entry : set.tiles) {
    if (!entry.second) continue;
    GXMutexGuard tileGuard(entry.second->mutex);
    entry.second->synced = false;
  }
  cacheSetClean(false, true);
  fSyncEvents.clear();
  fSyncEventPending = false;
  fInFullSync = true;
}

// Hands out at most one tile per call and marks it synced, so repeated calls walk through the set.
// complete is set to false when a tile is returned and is otherwise left alone, so the caller must
// pass it in as true.
std::vector<SyncObject> GXTilesWatchSync::getSyncTiles(bool& complete, uint32_t tileType) {
  std::vector<SyncObject> out;
  if (!fIsCompanion) return out;
  auto transaction = plat::ProcessTransaction::create("getSyncTiles");
  GXTilesSet& set = fManager.getTilesSet(tileType);
  const double now = nowSeconds();
  std::vector<GXTileFile*> candidates;
  // Until the files have been indexed just the unprotected tiles are offered. The protected ones
  // keep synced false and are dealt with after the full sync.
  if (fManager.fIndexedAvailableFiles) {
    for (auto& entry : set.tiles)
      if (entry.second) candidates.push_back(entry.second.get());
  } else {
    for (const TileId& id : set.tiles.getUnprotected())
      if (GXTileFile* tile = set.tiles.get(id)) candidates.push_back(tile);
  }
  const GXClientLocation& last = fManager.fLastLocation;
  GXLOG(kCat, kGXLogStatus,
        "GtsPair, getSyncTiles, sizes, %ld, %ld, %ld, isTilesSyncInProgress, %d, synctrap, %d, 1stUnlock, %d, locacc, "
        "%.0f, age, %.0f\n",
        static_cast<long>(set.tiles.size()), static_cast<long>(set.tiles.unprotectedSize()),
        static_cast<long>(candidates.size()), isTilesSyncInProgress(), fSyncTrap, fManager.fIndexedAvailableFiles,
        last.horizontalAccuracy, now - last.timestamp);
  GXLOG(kCat, kGXLogStatus, "TILESYNC: getSyncTiles start %lu: %s\n", static_cast<unsigned long>(candidates.size()),
        set.name.c_str());
  size_t passed = 0;
  uint32_t added = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    GXTileFile& tile = *candidates[i];
    const TileId id = tile.getTileId();
    {
      GXMutexGuard tileGuard(tile.mutex);
      // Tiles that are not current are passed over with synced still false, so
      // didCompleteFullTileSync finds them. The tile's mutex covers the test and the mark, not the
      // database reads below.
      if (tile.synced || !fManager.fDownloads->isCurrentTile(tile, now)) continue;
      // Marked before the data is read: a tile whose bytes or timestamp cannot be had is then
      // skipped for the rest of this full sync and not met again by the next call.
      tile.synced = true;
    }
    std::optional<std::string> bytes = fManager.fWifiAccessPointLocationService.getTileForTileId(id);
    if (!bytes) {
      GXLOG_ERROR("Unable to get tile for tileId. %s\n", id.toString().c_str());
      continue;
    }
    std::optional<time_point> accessed = fManager.fWifiAccessPointLocationService.selectAccessTimestamp(id);
    if (!accessed) {
      GXLOG(kCat, kGXLogStatus, "Unable to query timestamp of tile. %s\n", id.toString().c_str());
      continue;
    }
    plat::ValueRef properties = plat::Value::dictionary(
        {{kDataKey, plat::Value::data(bytes->data(), bytes->size())},
         {kAccessTimestampKey, plat::Value::float64(seconds(*accessed))}});
    out.emplace_back(id.serialize(), properties);
    fManager.fWifiAccessPointLocationService.updateTrinketSyncTimestampForTile(id, at(now));
    GXLOG(kCat, kGXLogStatus, "GtsComp, get, llsw, %.2lf, %.2lf, %s, stime, %.0lf, count, %d\n",
          id.getSouthwestLatitude(), id.getSouthwestLongitude(), id.toString().c_str(), now,
          static_cast<int>(fSyncAddedCount + 1));
    complete = false;
    passed = i;
    added = 1;
    break;
  }
  fSyncAddedCount += added;
  // Progress is the share of candidates before the returned one: index 50 of 200 gives 0.25. If
  // nothing was returned and complete is still true, it is 1.0; the empty test avoids a division
  // by zero.
  const double progress =
      complete || candidates.empty() ? 1.0 : static_cast<double>(passed) / static_cast<double>(candidates.size());
  GXLOG(kCat, kGXLogStatus, "GtsPair, progress, %.2f, checked, %d, size, %ld, added, %d, isComplete, %d\n", progress,
        static_cast<int>(passed), static_cast<long>(candidates.size()), static_cast<int>(added), complete);
  if (fSyncCoordinator) fSyncCoordinator->reportProgress(progress);
  GXLOG(kCat, kGXLogStatus, "TILESYNC: getSyncTiles finish %lu: %s\n", static_cast<unsigned long>(out.size()),
        set.name.c_str());
  return out;
}

void GXTilesWatchSync::didCompleteFullTileSync() {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsPair, didCompleteFullSync (CS), state, %zd, isTilesSyncInProgress, %d, queuewas, %ld\n",
        static_cast<ssize_t>(fCompanionTrinketState), isTilesSyncInProgress(), static_cast<long>(fSyncEvents.size()));
  // This comes first because addTileSync skips its work while fInFullSync is set.
  fInFullSync = false;
  fSyncEvents.clear();
  fSyncEventPending = false;
  // The tiles are collected first and queued afterwards, so no tile mutex is held here while
  // addTileSync takes the manager's mutex and may start sending.
  std::vector<const GXTileFile*> unsent;
  for (auto& entry : wifiSet().tiles) {
    if (!entry.second) continue;
    GXMutexGuard tileGuard(entry.second->mutex);
    if (!entry.second->synced) unsent.push_back(entry.second.get());
  }
  for (const GXTileFile* tile : unsent) {
    manageSyncCleanState(true, "addAfterFullSync");
    if (!fManager.fIsManifestMode) addTileSync(*tile);
  }
  // Without an index the protected tiles were not offered, so the flag stays not clean and another
  // full sync follows at the first unlock.
  if (fManager.fIndexedAvailableFiles) manageSyncCleanState(false, "didCompleteFullSync");
  else fFullSyncOnFirstUnlock = true;
  fSyncAddedCount = 0;
  // State 3 rises to 4 here. If the pairing was lost meanwhile the state is -1, and it stays
  // there.
  if (isTilesSyncInProgress()) setWatchPairedStatus(4, false);
  if (fSyncTrap) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, calling syncDidComplete (PS)\n");
    if (fSyncCoordinator) fSyncCoordinator->syncDidComplete();
  }
  sendCompanionManifest("didCompleteFullSync", true);
}

// Reports the failure and changes nothing else here: the state and the stored flag stay, so a
// later setUp still sees an unfinished sync.
void GXTilesWatchSync::encounteredErrorInFullSync(const std::string& error) {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "TILESYNC: full tile sync failed\n");
  if (fSyncCoordinator) fSyncCoordinator->syncDidFail(error);
}

void GXTilesWatchSync::didUnpair() {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsPair, syncStoreDidUnpair (CS)\n");
  // Force is needed because -1 is below the other states. If the store no longer reports a
  // pairing, the next call waits for both signals again.
  setWatchPairedStatus(-1, true);
  prepareToPairWithWatch();
}

void GXTilesWatchSync::didReceiveStartSyncCommand() {
  signalWatchPairedStatus(kPairingSyncStarted);
  // While this is set handleContinuationSync sends nothing, so single events collect in the queue
  // until the progress observer reports the finished state. getSyncTiles is not held back by it.
  fSyncTrap = true;
}

void GXTilesWatchSync::createProgressObserver() {
  if (!fIsCompanion) return;
  const auto* makeObserver = plat::companionsync::progressObserver();
  if (makeObserver == nullptr || !fSyncStoreDelegate) return;
  fProgressObserver = (*makeObserver)();
  if (!fProgressObserver) return;
  std::shared_ptr<GXSilo> silo = fManager.fSilo;
  fProgressObserver->setStateHandler(fSyncStoreDelegate->observerHandler(),
                                     [silo](std::function<void()> f) { silo->async(std::move(f)); });
  GXLOG(kCat, kGXLogStatus, "GtsPair, init observer, state, %zd\n",
        static_cast<ssize_t>(fProgressObserver->state()));
}

void GXTilesWatchSync::handleProgressObserver(int64_t state) {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsPair, handle observer, state, %zd\n", static_cast<ssize_t>(state));
  if (state != plat::paireddevice::ProgressObserver::kStateFinished) return;
  // Cleared before the calls below, because handleContinuationSync would return at once with it
  // set. A forced manifest that cannot go out yet for a queue in use is remembered in
  // fManifestPending.
  fSyncTrap = false;
  sendCompanionManifest("PsComplete", true);
  handleContinuationSync(false);
}

void GXTilesWatchSync::requestCurrentLocation() {
  if (!fIsCompanion) return;
  const double now = nowSeconds();
  GXLOG(kCat, kGXLogStatus, "GtsPair, bundleLocation, request, age, %.0f\n", now - fManager.fLastLocation.timestamp);
  if (fBundleLocation) return;
  auto location = std::make_unique<BundleLocation>();
  location->provider = std::make_unique<GXServiceLocationProvider>(kWatchFacesBundle, fManager.fSilo);
  location->client = GXBundleLocationProvider_Type::Client::create(
      location->provider.get(),
      [this](int32_t notification, const GXLocationProvider_Type::Notification&,
             const GXLocationProvider_Type::NotificationData& data, void*) {
        onBundleLocationNotification(notification, nowSeconds() - data.location.timestamp,
                                     data.location.horizontalAccuracy);
      },
      nullptr, fManager.fSilo);
  location->client->registerForNotification(GXLocationProvider_Type::kNotificationLocation);
  fBundleLocation = std::move(location);
}

void GXTilesWatchSync::teardownLocationRequest(const char* reason) {
  GXLOG(kCat, kGXLogStatus, "GtsPair, bundleLocation, teardown, %s\n", reason);
  if (!fBundleLocation) return;
  // The client goes before its provider; a notification queued for it is dropped.
  std::unique_ptr<BundleLocation> location = std::move(fBundleLocation);
  if (location->client) location->client->unregisterForNotification(GXLocationProvider_Type::kNotificationLocation);
  location->client.reset();
  location->provider.reset();
}

// One notification is enough, whatever its age or accuracy: the values are logged and the request
// is closed.
void GXTilesWatchSync::onBundleLocationNotification(int32_t notification, double age, double accuracy) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "GtsPair, bundleLocation, notify, %d, age, %.0f, accuracy, %.0f\n", notification, age,
        accuracy);
  teardownLocationRequest("Location");
}

// Moves the stored flag between clean and not clean. Here it becomes clean only with an empty
// queue and nothing unacknowledged: with one event queued, a call with dirty false changes
// nothing. Neither change is saved to disk here, and in manifest mode the flag is left alone.
void GXTilesWatchSync::manageSyncCleanState(bool dirty, const char* reason) {
  if (!fIsCompanion || fManager.fIsManifestMode) return;
  const bool clean = cacheIsClean();
  if (clean && dirty) {
    cacheSetClean(false, false);
    GXLOG(kCat, kGXLogStatus, "GtsFile, setting dirty, %s\n", reason);
  } else if (!clean && !dirty && fSyncEvents.empty() && !fSyncEventPending) {
    // An event still in flight is not acknowledged yet: clean only after it.
    cacheSetClean(true, false);
    GXLOG(kCat, kGXLogStatus, "GtsFile, setting clean, %s\n", reason);
  } else if (clean && !dirty) {
    GXLOG(kCat, kGXLogStatus, "GtsFile, inconsistent state, %ld\n", static_cast<long>(fSyncEvents.size()));
  }
}

// ---- queueing and sending ----

void GXTilesWatchSync::queue(SyncEventId id, const GXTileFile& tile, const char* name) {
  // The event keeps the tile's id and not a pointer, so the tile may be deleted while its event
  // waits; sendEventToTrinket looks it up again.
  const TileId tileId = tile.getTileId();
  fSyncEvents.push_back({id, tileId});
  GXLOG(kCat, kGXLogStatus, "GtsCont, %s, llsw, %.2lf, %.2lf, size, %ld\n", name, tileId.getSouthwestLatitude(),
        tileId.getSouthwestLongitude(), static_cast<long>(fSyncEvents.size()));
}

// Unlike the delete and update versions this also works in manifest mode, since
// processTrinketRequestFromManifest queues its tiles through it. It does not mark the clean flag,
// so the callers outside manifest mode do that first.
void GXTilesWatchSync::addTileSync(const GXTileFile& tile) {
  GXMutexGuard guard(fManager.fMutex);
  if (!fIsCompanion || !tile.getTileId().isWifi()) return;
  // In states -1, 1 and 2 a full sync is still to come and will cover the tile, and while one runs
  // getSyncTiles offers the tiles itself.
  if (!isTilesSyncInProgress() || fInFullSync) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, skipevent, add, syncInProgress, %d, inFullSync, %d\n", isTilesSyncInProgress(),
          fInFullSync);
    return;
  }
  queue(kSyncEventAdd, tile, "add");
  handleContinuationSync(false);
}

// Must be called while the tile object still exists, as deleteTile does before it erases the tile.
void GXTilesWatchSync::deleteTileSync(const GXTileFile& tile) {
  GXMutexGuard guard(fManager.fMutex);
  if (!fIsCompanion || !tile.getTileId().isWifi() || fManager.fIsManifestMode) return;
  if (!isTilesSyncInProgress() || fInFullSync) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, skipevent, delete, syncInProgress, %d, inFullSync, %d\n",
          isTilesSyncInProgress(), fInFullSync);
    return;
  }
  fSyncEvents.push_back({kSyncEventDelete, tile.getTileId()});
  manageSyncCleanState(true, "Delete");
  const TileId& id = tile.getTileId();
  GXLOG(kCat, kGXLogStatus, "GtsCont, delete, llsw, %.2lf, %.2lf, size, %ld\n", id.getSouthwestLatitude(),
        id.getSouthwestLongitude(), static_cast<long>(fSyncEvents.size()));
  handleContinuationSync(false);
}

// Chooses between sending the new access time and sending the whole tile again. Without a database
// header there are no times to compare, and nothing is queued.
void GXTilesWatchSync::updateTileSync(const GXTileFile& tile) {
  GXMutexGuard guard(fManager.fMutex);
  if (!fIsCompanion || !tile.getTileId().isWifi() || fManager.fIsManifestMode) return;
  if (!isTilesSyncInProgress() || fInFullSync) {
    GXLOG(kCat, kGXLogStatus, "GtsPair, skipevent, update, syncInProgress, %d, inFullSync, %d\n",
          isTilesSyncInProgress(), fInFullSync);
    return;
  }
  const TileId id = tile.getTileId();
  std::optional<GXWifiTileHeaderEntry> header = fManager.fWifiAccessPointLocationService.selectTileHeader(id);
  if (!header) return;
  // dt is how far the access time has moved past the last sync time. An update event does not
  // change the sync time, so dt keeps growing with use until an add resets it.
  const long double dt = static_cast<long double>(seconds(header->getAccessTimestamp())) -
                         static_cast<long double>(seconds(header->getTrinketSyncTimestamp()));
  // MaxTileAge is a setting: one past the 64-bit range (1e20 for "keep for
  // good") saturates instead of wrapping to the most negative threshold.
  const double thresh = static_cast<double>(plat::saturatingCast<int64_t>(wifiSet().maxTileAge));
  // With a maxTileAge of 604800, an access 700000 seconds after the last sync sends the whole
  // tile, and one after 3600 seconds sends just the time. A dt equal to the threshold is still an
  // update.
  if (dt > thresh) {
    GXLOG(kCat, kGXLogStatus, "GtsCont, refresh7, llsw, %.2lf, %.2lf, %s, dt, %.0Lf, thresh, %.0f\n",
          id.getSouthwestLatitude(), id.getSouthwestLongitude(), id.toString().c_str(), dt, thresh);
    manageSyncCleanState(true, "Refresh7");
    if (!fManager.fIsManifestMode) addTileSync(tile);
    return;
  }
  fSyncEvents.push_back({kSyncEventUpdate, id});
  manageSyncCleanState(true, "Update");
  GXLOG(kCat, kGXLogStatus, "GtsCont, update, llsw, %.2lf, %.2lf, size, %ld, dt %.0Lf, thresh, %.0f\n",
        id.getSouthwestLatitude(), id.getSouthwestLongitude(), static_cast<long>(fSyncEvents.size()), dt, thresh);
  handleContinuationSync(false);
}

void GXTilesWatchSync::doUpdateTileSync(int kind, const std::string& fileName, const GXTileFile& tile) {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "TILESYNC: update plist %d: %s\n", kind, fileName.c_str());
  updateTileSync(tile);
}

// Sends the next queued event if none is unacknowledged; fromAck says that the pending one has now
// been acknowledged. A full sync or a running pairing sync holds the queue back. With A and B
// queued and A's tile gone, A is dropped, B is sent, and the loop ends with the pending mark set.
void GXTilesWatchSync::handleContinuationSync(bool fromAck) {
  GXMutexGuard guard(fManager.fMutex);
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsCont, handler, %ld, firstUnlock, %d, fromAck, %d pending, %d, fullsync, %d\n",
        static_cast<long>(fSyncEvents.size()), fManager.fIndexedAvailableFiles, fromAck, fSyncEventPending,
        fInFullSync);
  // A lost event is dropped and the next one tried, without recursing.
  for (;;) {
    if (!((fromAck || !fSyncEventPending) && !fInFullSync && !fSyncTrap)) return;
    // Cleared before manageSyncCleanState, which does not set the flag clean while an event is
    // pending. fromAck stays true in later rounds, so a queue emptied by lost events is noticed as
    // well.
    fSyncEventPending = false;
    if (fromAck) {
      manageSyncCleanState(false, "ACK");
      if (fSyncEvents.empty()) sendCompanionManifest("emptyQ", false);
    }
    if (!fManager.fIndexedAvailableFiles || fSyncEvents.empty()) return;
    const SyncEvent event = fSyncEvents.front();
    // The event leaves the queue before it is sent, so a failed one is not tried again.
    fSyncEvents.erase(fSyncEvents.begin());
    fSyncEventPending = sendEventToTrinket(event.id, event.tileId);
    if (fSyncEventPending) return;
    GXLOG(kCat, kGXLogStatus, "GtsCont, lost, llsw, %.2lf, %.2lf\n", event.tileId.getSouthwestLatitude(),
          event.tileId.getSouthwestLongitude());
  }
}

// True means the object was handed to the store and an acknowledgement is awaited. False means
// nothing was sent and the caller may go on to the next event. Header and bytes are read here,
// because the tile may have gone while its event waited.
bool GXTilesWatchSync::sendEventToTrinket(SyncEventId id, const TileId& tileId) {
  auto transaction = plat::ProcessTransaction::create("sendEventToTrinket");
  if (!fSyncStore) return false;
  const plat::ValueRef context = eventContext(id);
  const double lat = tileId.getSouthwestLatitude();
  const double lon = tileId.getSouthwestLongitude();
  auto& service = fManager.fWifiAccessPointLocationService;
  switch (id) {
    case kSyncEventDelete: {
      SyncObject object(tileId.serialize(),
                        plat::Value::dictionary({{kAccessTimestampKey, plat::Value::float64(nowSeconds())}}));
      fSyncStore->deleteObject(object.encode(), context);
      GXLOG(kCat, kGXLogStatus, "TILESYNC: deleteObject: %s\n", object.identifier.c_str());
      GXLOG(kCat, kGXLogStatus, "GtsComp, delete, llsw, %.2lf, %.2lf\n", lat, lon);
      return true;
    }
    case kSyncEventUpdate: {
      std::optional<GXWifiTileHeaderEntry> header = service.selectTileHeader(tileId);
      if (!header) {
        GXLOG(kCat, kGXLogStatus, "GtsCont, addlost, llsw, %.2lf, %.2lf\n", lat, lon);
        return false;
      }
      SyncObject object(tileId.serialize(),
                        plat::Value::dictionary({{kAccessTimestampKey,
                                                  plat::Value::float64(seconds(header->getAccessTimestamp()))}}));
      fSyncStore->updateObject(object.encode(), context);
      GXLOG(kCat, kGXLogStatus, "GtsComp, update, llsw, %.2lf, %.2lf, tile_x, %d, tile_y, %d, stime, %.02f\n", lat,
            lon, tileId.tileX, tileId.tileY, seconds(header->getTrinketSyncTimestamp()));
      return true;
    }
    case kSyncEventAdd: {
      std::optional<GXWifiTileHeaderEntry> header = service.selectTileHeader(tileId);
      if (!header) {
        GXLOG(kCat, kGXLogStatus, "GtsCont, addlost, llsw, %.2lf, %.2lf\n", lat, lon);
        return false;
      }
      std::optional<std::string> bytes = service.getTileForTileId(tileId);
      if (!bytes) {
        GXLOG_ERROR("Unable to send tile. It is missing.\n");
        return false;
      }
      const double accessed = seconds(header->getAccessTimestamp());
      // Setting the sync time to the access time brings dt in updateTileSync back to 0. If this
      // fails the tile is still sent, and a later access may send it whole again.
      if (!service.updateTrinketSyncTimestampForTile(tileId, header->getAccessTimestamp()))
        GXLOG_ERROR("Failure to update trinket sync timestamp.\n");
      SyncObject object(tileId.serialize(),
                        plat::Value::dictionary({{kDataKey, plat::Value::data(bytes->data(), bytes->size())},
                                                 {kAccessTimestampKey, plat::Value::float64(accessed)}}));
      fSyncStore->addObject(object.encode(), context);
      GXLOG(kCat, kGXLogStatus, "GtsComp, add, llsw, %.2lf, %.2lf, tile_x, %d, tile_y, %d, stime, %.0lf\n", lat, lon,
            tileId.tileX, tileId.tileY, accessed);
      return true;
    }
  }
  GXLOG(kCat, kGXLogStatus, "GtsCont, badevent, %d\n", static_cast<int>(id));
  return false;
}

// Control messages travel as an ordinary object update under a fixed identifier. The receiver
// knows them by the manifest or request key, which readReceivedObject tests before it reads the
// identifier as a tile id.
void GXTilesWatchSync::sendControl(const char* key, const std::vector<std::string>& tiles, int32_t event) {
  if (!fSyncStore) return;
  plat::Value::List list;
  for (const std::string& t : tiles) list.push_back(plat::Value::string(t));
  SyncObject object(kControlIdentifier, plat::Value::dictionary({{key, plat::Value::array(std::move(list))}}));
  fSyncStore->updateObject(object.encode(), eventContext(event));
}

// Sends the id list if nothing is queued, no earlier manifest awaits its answer and the files are
// indexed. A forced or pending manifest skips the rate limit but not these conditions. State 4 is
// required as well, so nothing goes out while a full sync is still due.
void GXTilesWatchSync::sendCompanionManifest(const char* reason, bool force, const std::vector<TileId>& tiles) {
  if (!fIsCompanion || !fManager.fIsManifestMode || checkWatchPairedStatus() != 4) return;
  const double now = nowSeconds();
  const bool syncing = !fSyncEvents.empty() || fManifestInFlight;
  bool waiting = false;
  bool send = false;
  if (force || fManifestPending) {
    send = !syncing;
  } else {
    // With a rate of 60 and the last manifest 20 seconds ago, an unforced call waits. Refused
    // calls do not move the timestamp and so do not extend the wait.
    waiting = now - fManager.fLastManifestTimestamp < fManager.fManifestRate;
    send = !syncing && !waiting;
  }
  GXLOG(kCat, kGXLogStatus, "GtsManif, check, %s, sync, %lu, %d, wait, %d, %.1f, %.0f, %d\n", reason,
        static_cast<unsigned long>(fSyncEvents.size()), fManifestInFlight, waiting,
        now - fManager.fLastManifestTimestamp, fManager.fManifestRate, fManifestPending);
  if (!send || !fManager.fIndexedAvailableFiles) {
    GXLOG(kCat, kGXLogStatus, "GtsManif, skip, %s, initLock, %d, syncing, %d, waiting, %d\n", reason,
          fManager.fIndexedAvailableFiles, syncing, waiting);
    // One stopped by the rate limit is not remembered; a later trigger builds a fresh list.
    if (force || fManifestPending) fManifestPending = true;
    return;
  }
  fManager.fLastManifestTimestamp = now;
  fManifestPending = false;
  fManifestInFlight = true;
  GXLOG(kCat, kGXLogStatus, "GtsManif, send, %s, tiles, %lu, %d\n", reason, static_cast<unsigned long>(tiles.size()),
        force);
  std::vector<std::string> ids;
  for (const TileId& id : tiles) ids.push_back(id.serialize());
  sendControl(kManifestKey, ids, kEventManifest);
}

void GXTilesWatchSync::sendCompanionManifest(const char* reason, bool force) {
  if (!fIsCompanion || !fManager.fIsManifestMode) return;
  std::vector<TileId> tiles;
  for (auto& entry : wifiSet().tiles) tiles.push_back(entry.first);
  sendCompanionManifest(reason, force, tiles);
}

void GXTilesWatchSync::processTrinketRequestFromManifest(const std::vector<std::string>& tiles) {
  if (!fIsCompanion) return;
  GXLOG(kCat, kGXLogStatus, "GtsManif, CompRx, size, %d, queue, %lu\n", static_cast<int>(tiles.size()),
        static_cast<unsigned long>(fSyncEvents.size()));
  // With events still queued the request is not served. The forced call cannot send either,
  // because the queue is not empty, so it just marks a manifest as pending.
  if (!fSyncEvents.empty()) {
    sendCompanionManifest("InProcess", true);
    return;
  }
  GXTilesSet& set = wifiSet();
  for (const std::string& text : tiles) {
    const TileId id = parseSyncString(text);
    if (!id.isValid() || !id.isWifi()) continue;
    if (GXTileFile* tile = set.tiles.get(id)) addTileSync(*tile);
  }
  fManifestInFlight = false;
  // An empty request means the watch lacks nothing from the list. A manifest marked pending
  // meanwhile can go out now; otherwise the rate limit applies.
  if (tiles.empty()) sendCompanionManifest("EmptyRequest", false);
}

bool GXTilesWatchSync::inWatchRole(const char* operation) const {
  // The watch's side: a companion takes no tiles, access times, deletions or
  // manifests from its peer.
  if (!fIsWatch) GXLOG_ERROR("TILESYNC: %s outside the watch role, ignored\n", operation);
  return fIsWatch;
}

// The answer is sent even when nothing is missing, because the companion keeps fManifestInFlight
// set while it waits for a request. Tiles the watch holds beyond the list are left alone.
void GXTilesWatchSync::processCompanionManifest(const std::vector<std::string>& tiles) {
  if (!inWatchRole("processCompanionManifest")) return;
  GXLOG(kCat, kGXLogStatus, "GtsManif, TryxRx, size, %d\n", static_cast<int>(tiles.size()));
  GXTilesSet& set = wifiSet();
  std::vector<std::string> missing;
  for (const std::string& text : tiles) {
    const TileId id = parseSyncString(text);
    if (id.isValid() && id.isWifi() && !set.tiles.contains(id)) missing.push_back(text);
  }
  sendControl(kRequestKey, missing, kEventRequest);
}

// ---- receiving ----

GXTilesWatchSync::ReceivedObject GXTilesWatchSync::readReceivedObject(Received kind,
                                                                      const std::vector<uint8_t>& bytes) {
  // The names are indexed by the enum's value, so they must stay in the order added, updated,
  // deleted.
  static const char* const kNames[] = {"objectAdded", "objectUpdated", "objectDeleted"};
  const char* name = kNames[static_cast<int>(kind)];
  ReceivedObject out;
  plat::StatusOr<SyncObject> decoded = SyncObject::decode(bytes);
  if (!decoded.ok()) {
    GXLOG_ERROR("TILESYNC: %s: dropping an unreadable object, %s\n", name,
                decoded.status().message().c_str());
    return out;
  }
  const SyncObject& object = *decoded;
  out.identifier = object.identifier;
  GXLOG(kCat, kGXLogStatus, "TILESYNC: %s: %s\n", name, object.identifier.c_str());
  const bool hasTime = finiteTime(object.property(kAccessTimestampKey), out.accessTime);
  // Control messages arrive as updates, so the other two kinds are not searched for their keys.
  // They need no access time, which is why a missing one is no error yet. If both keys hold arrays
  // the manifest wins.
  if (kind == Received::kUpdated) {
    const plat::ValueRef manifest = object.property(kManifestKey);
    const plat::ValueRef request = object.property(kRequestKey);
    const bool isManifest = manifest && manifest->is(plat::Kind::Array);
    const bool isRequest = request && request->is(plat::Kind::Array);
    GXLOG(kCat, kGXLogStatus, "GtsCont, control, key, %s, manifest, %d, request, %d\n", object.identifier.c_str(),
          isManifest, isRequest);
    if (isManifest || isRequest) {
      out.tiles = stringsOf(isManifest ? manifest : request);
      out.action = isManifest ? ReceivedObject::kManifest : ReceivedObject::kRequest;
      return out;
    }
    if (!hasTime) {
      GXLOG_ERROR("GtsCont, updateObject, key, %s\n", object.identifier.c_str());
      return out;
    }
  }
  out.tileId = parseSyncString(object.identifier);
  if (!out.tileId.isValid()) {
    GXLOG_ERROR("Invalid TileID\n");
    return out;
  }
  if (!hasTime) {
    GXLOG_ERROR("TILESYNC: %s: no finite access time, %s\n", name, object.identifier.c_str());
    return out;
  }
  if (kind == Received::kAdded) {
    const plat::ValueRef data = object.property(kDataKey);
    if (!data || !data->is(plat::Kind::Data)) {
      GXLOG_ERROR("TILESYNC: objectAdded: no tile data, %s\n", object.identifier.c_str());
      return out;
    }
    out.data = data->bytes();
  }
  out.action = kind == Received::kAdded     ? ReceivedObject::kAdd
               : kind == Received::kUpdated ? ReceivedObject::kUpdate
                                            : ReceivedObject::kDelete;
  return out;
}

void GXTilesWatchSync::handleReceivedObject(Received kind, const std::vector<uint8_t>& bytes) {
  // Decoding touches no shared state, so it is done before the mutex is taken. The device's role
  // is checked inside the methods called below.
  ReceivedObject object = readReceivedObject(kind, bytes);
  GXMutexGuard guard(fManager.fMutex);
  switch (object.action) {
    case ReceivedObject::kDrop:
      return;
    case ReceivedObject::kManifest:
      processCompanionManifest(object.tiles);
      return;
    case ReceivedObject::kRequest:
      processTrinketRequestFromManifest(object.tiles);
      return;
    case ReceivedObject::kAdd:
      addTile(object.tileId, object.data, object.accessTime);
      return;
    case ReceivedObject::kUpdate:
      updateTileAccessTimestamp(object.tileId, object.accessTime);
      return;
    case ReceivedObject::kDelete:
      deleteTile(object.tileId, object.accessTime);
      return;
  }
}

namespace {

// Removes a temporary file on every path that does not rename it.
struct TempFile {
  // An empty path means there is nothing to remove; addTile clears it after the rename, when the
  // file lives on under its final name.
  std::string path;
  ~TempFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// Writes all of `bytes` to a new exclusive 0600 file; false on any failure.
bool writeExclusive(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write may take part of the buffer: if 4096 of 10000 bytes are written, the next call starts
    // at byte 4096. A call broken by a signal is repeated, and a return of 0 counts as failure so
    // that the loop cannot spin.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is forced to disk before addTile renames the file, so the final name should not stand
  // for a half-written tile after a power loss. An error from close counts too.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Whether the file is a whole Wi-Fi tile of `id`.
bool isWifiTileOf(const std::string& path, const TileId& id) {
  try {
    auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path);
    bool sameTile = false;
    const bool parsed = GXWifiTileParser::parseWifiTile(
        *handle,
        [&](const TileHeader& header, int) {
          // sameTile stays false if no header is delivered. Comparing in 64 bits keeps narrowing
          // from making different coordinates equal.
          sameTile = static_cast<int64_t>(header.x) == id.tileX && static_cast<int64_t>(header.y) == id.tileY;
        },
        [](const AccessPointEntry&) {});
    return parsed && sameTile;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Builds a throwaway tile object just for its name generator. The logic_error for a type without a
// tile object is caught in addTile, which then gives up the add.
std::string GXTilesWatchSync::generateUniqueTileFileName(const TileId& tileId) {
  std::unique_ptr<GXTileFile> tile = GXTilesManagerLogic::allocateTile(tileId.tileType, nullptr);
  if (!tile) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Invalid tile type",
                         [&](GX::Log::JSON::object_ostream& r) {
                           r.write("file", __FILE__, "line", __LINE__, "tileId", tileId);
                         });
    throw std::logic_error("Invalid tile type");
  }
  tile->tileId = tileId;
  tile->generateUniqueFileName("t");
  return tile->getLocalFilename();
}

// The order of work is: refusals, pending records, a checked temporary file, removal of the held
// tile, the rename, the database entry. Until the new file has passed its check, the held tile and
// its file stay as they were.
void GXTilesWatchSync::addTile(const TileId& tileId, const std::vector<uint8_t>& bytes, double accessTime) {
  if (!inWatchRole("addTile")) return;
  GXMutexGuard guard(fManager.fMutex);
  const double lat = tileId.getSouthwestLatitude();
  const double lon = tileId.getSouthwestLongitude();
  if (!tileId.isWifi()) {
    GXLOG_ERROR("GtsError, Adding non-Wifi tile, %d", static_cast<int>(tileId.tileType));
    GXASSERT_REPORT_AT(__FILE__, __LINE__, "false");
    return;
  }
  if (!fManager.fExternal->areLocationServicesEnabled()) {
    GXLOG(kCat, kGXLogStatus, "GtsLock, drop add on LS off\n");
    return;
  }
  GXTilesSet& set = wifiSet();
  const bool indexed = fManager.fIndexedAvailableFiles;
  // Before indexing, operations are also recorded for replay. A new add overrides a recorded
  // delete or update, which would otherwise be replayed onto the new tile at the first unlock. A
  // second add for the same id is ignored.
  if (!indexed && !fManager.fIsManifestMode) {
    if (set.tiles.hasPendingDeletes(tileId)) {
      GXLOG(kCat, kGXLogStatus,
            "GtsLock, override, add removes delete, llsw, %.2lf, %.2lf, times, %.3lf, %.3lf, delsize, %lu\n", lat, lon,
            set.tiles.getPendingDeletes(tileId), accessTime,
            static_cast<unsigned long>(set.tiles.getPendingDeletesCount()));
      set.tiles.erasePendingDeletes(tileId);
    }
    if (set.tiles.hasPendingUpdates(tileId)) {
      GXLOG(kCat, kGXLogStatus,
            "GtsLock, override, add removes update, llsw, %.2lf, %.2lf, times, %.3lf, %.3lf, updsize, %lu\n", lat, lon,
            set.tiles.getPendingUpdates(tileId), accessTime,
            static_cast<unsigned long>(set.tiles.getPendingUpdatesCount()));
      set.tiles.erasePendingUpdates(tileId);
    }
    if (set.tiles.hasPendingAdds(tileId)) {
      GXLOG(kCat, kGXLogStatus,
            "GtsLock, conflict, add ignored new add, llsw, %.2lf, %.2lf, times, %.3lf, %.3lf, addsize, %lu\n", lat,
            lon, set.tiles.getPendingAdds(tileId), accessTime,
            static_cast<unsigned long>(set.tiles.getPendingAddsCount()));
      return;
    }
  }
  const std::string directory = set.directory;
  std::string fileName;
  try {
    fileName = generateUniqueTileFileName(tileId);
  } catch (const std::logic_error&) {
    return;
  }
  const std::string target = directory + "/" + fileName;
  // The bytes come from another device: written aside and checked whole
  // before anything here changes.
  TempFile temp{directory + "/." + fileName + ".sync"};
  if (!writeExclusive(temp.path, bytes) || !isWifiTileOf(temp.path, tileId)) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed writing tile to file.",
                         [&](GX::Log::JSON::object_ostream& r) {
                           r.write("filepath", target, "tileId", tileId, "indexed", indexed);
                         });
    return;
  }
  // The database mutex is taken after the manager's mutex here, in updateTileAccessTimestamp and
  // in deleteTile. The reverse order in one place could deadlock.
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  if (GXTileFile* held = set.tiles.get(tileId)) {
    GXLOG(kCat, kGXLogStatus, "GtsTryx, predelete, llsw, %.2lf, %.2lf\n", lat, lon);
    held->deleteFile();
    set.tiles.erase(tileId);
  }
  // Source and target are in the same folder, so the rename is one atomic step and a reader sees
  // either no tile or a whole one.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed writing tile to file.",
                         [&](GX::Log::JSON::object_ostream& r) {
                           r.write("filepath", target, "tileId", tileId, "indexed", indexed);
                         });
    return;
  }
  temp.path.clear();
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Successfully wrote tile file to disk.",
                       [&](GX::Log::JSON::object_ostream& r) { r.write("filepath", target, "tileId", tileId); });
  auto& service = fManager.fWifiAccessPointLocationService;
  if (service.selectTileHeader(tileId)) {
    GXLOG(kCat, kGXLogStatus, "Tile already exists on trinket.\n");
  } else if (std::optional<GXWifiTileHeaderEntry> header = service.saveWifiTileAccessPointEntries(target, at(accessTime))) {
    // createTileFileObject decides whether the tile is kept. A refused one loses its file again; a
    // kept one is told the name chosen above.
    auto [keep, tile] = fManager.fLogic.createTileFileObject(kTileTypeWifi, *header, nowSeconds());
    if (!keep || tile == nullptr) {
      GXLOG(kCat, kGXLogStatus, "Deleting added wifi tile.\n");
      ::unlink(target.c_str());
    } else {
      tile->localFilename = fileName;
    }
  } else {
    GXLOG(kCat, kGXLogStatus, "Failed creating wifi tile object\n");
  }
  GXLOG(kCat, kGXLogStatus, "GtsTryx, add, llsw, %.2lf, %.2lf, sizes, %lu, %lu\n", lat, lon,
        static_cast<unsigned long>(set.tiles.size()), static_cast<unsigned long>(bytes.size()));
  fManager.fAgeing->deleteAgedTiles(accessTime);
  if (!indexed) {
    // An add that returned early leaves no record and can be sent again. The record serves to
    // refuse a repeat; replayPendingOperations does not replay adds.
    set.tiles.setPendingAdds(tileId, accessTime);
    GXLOG(kCat, kGXLogStatus, "GtsLock, add, llsw, %.2lf, %.2lf, %s, timestamp, %lf, size, %lu\n", lat, lon,
          tileId.toString().c_str(), accessTime, static_cast<unsigned long>(set.tiles.getPendingAddsCount()));
  }
}

void GXTilesWatchSync::updateTileAccessTimestamp(const TileId& tileId, double accessTime) {
  if (!inWatchRole("updateTileAccessTimestamp")) return;
  GXMutexGuard guard(fManager.fMutex);
  const double lat = tileId.getSouthwestLatitude();
  const double lon = tileId.getSouthwestLongitude();
  if (!tileId.isWifi()) {
    GXLOG_ERROR("GtsError, Updating non-Wifi tile, %d", static_cast<int>(tileId.tileType));
    GXASSERT_REPORT_AT(__FILE__, __LINE__, "false");
    return;
  }
  GXTilesSet& set = wifiSet();
  GXTileFile* tile = set.tiles.get(tileId);
  GXLOG(kCat, kGXLogStatus, "TILE: updateTileAccessTimestamp, name, %s, id, %s, accessTimestamp %lf\n",
        tile ? tile->getLocalFilename().c_str() : "", tileId.toString().c_str(), accessTime);
  const bool indexed = fManager.fIndexedAvailableFiles;
  // A recorded delete wins over a later update. Once the files are indexed this test is skipped,
  // so it does not get in the way of a replay.
  if (!indexed && set.tiles.hasPendingDeletes(tileId)) {
    GXLOG_ERROR(
        "GtsLock, conflict, ignore update after delete, llsw, %.2lf, %.2lf, times, %.3lf, %.3lf\n", lat, lon,
        set.tiles.getPendingDeletes(tileId), accessTime);
    return;
  }
  bool success = false;
  if (tile) {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    success = fManager.fWifiAccessPointLocationService.updateAccessTimestampForTile(tileId, at(accessTime));
    {
      GXMutexGuard tileGuard(tile->mutex);
      tile->accessTimestamp = accessTime;
    }
    GXLOG(kCat, kGXLogStatus, "TILE: updateTileAccessTimestamp, update, tile, %s\n", tile->toString().c_str());
  }
  GXLOG(kCat, kGXLogStatus,
        "GtsTryx, update, llsw, %.2lf, %.2lf, %s, timestamp, %lf, success, %d, sizes, %lu, %lu\n", lat, lon,
        tileId.toString().c_str(), accessTime, success, static_cast<unsigned long>(set.tiles.size()),
        static_cast<unsigned long>(set.tiles.getPendingUpdatesCount()));
  // Recorded even when no tile was found: before indexing the set may not hold it yet, and the
  // replay after the first listing can then find it.
  if (!indexed) {
    set.tiles.setPendingUpdates(tileId, accessTime);
    GXLOG(kCat, kGXLogStatus, "GtsLock, update, llsw, %.2lf, %.2lf, %s, timestamp, %lf, size, %lu\n", lat, lon,
          tileId.toString().c_str(), accessTime, static_cast<unsigned long>(set.tiles.getPendingUpdatesCount()));
  }
}

void GXTilesWatchSync::deleteTile(const TileId& tileId, double accessTime) {
  if (!inWatchRole("deleteTile")) return;
  GXMutexGuard guard(fManager.fMutex);
  const double lat = tileId.getSouthwestLatitude();
  const double lon = tileId.getSouthwestLongitude();
  if (!tileId.isWifi()) {
    GXLOG_ERROR("GtsError, Deleting non-Wifi tile, %d", static_cast<int>(tileId.tileType));
    GXASSERT_REPORT_AT(__FILE__, __LINE__, "false");
    return;
  }
  GXTilesSet& set = wifiSet();
  GXTileFile* tile = set.tiles.get(tileId);
  GXLOG(kCat, kGXLogStatus, "TILE: deleteTile, name, %s, id, %s\n", tile ? tile->getLocalFilename().c_str() : "",
        tileId.toString().c_str());
  if (tile) {
    if (isEnabled()) {
      // The event is queued while the tile object is alive; deleteTileSync returns at once unless
      // this device is a companion.
      deleteTileSync(*tile);
      GXLOG(kCat, kGXLogStatus, "GtsTryx, delete, llsw, %.2lf, %.2lf, %s, timestamp, %lf, sizes, %lu, %lu\n", lat,
            lon, tileId.toString().c_str(), accessTime, static_cast<unsigned long>(set.tiles.size()),
            static_cast<unsigned long>(set.tiles.getPendingDeletesCount()));
    }
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    // File and tile data are removed through the tile object, so the erase that ends the pointer
    // comes last.
    tile->deleteFile();
    fManager.fAgeing->removeTileData(*tile);
    GXLOG(kCat, kGXLogStatus, "TILE: deleteTile, delete, tile, %s\n", tileId.toString().c_str());
    set.tiles.erase(tileId);
  }
  if (!fManager.fIndexedAvailableFiles) {
    set.tiles.setPendingDeletes(tileId, accessTime);
    GXLOG(kCat, kGXLogStatus, "GtsLock, delete, llsw, %.2lf, %.2lf, size, %lu\n", lat, lon,
          static_cast<unsigned long>(set.tiles.getPendingDeletesCount()));
  }
}

// ---- triggers ----

void GXTilesWatchSync::onFirstUnlock() {
  GXMutexGuard guard(fManager.fMutex);
  // What the watch kept while nothing was listed applies to the tiles this
  // first listing found.
  if (fIsWatch) replayPendingOperations();
  if (!fIsCompanion) return;
  // A full sync puts the state at 3, so the manifest call below returns early and
  // didCompleteFullTileSync makes its own later.
  if (fFullSyncOnFirstUnlock) {
    doFullTileSync("FirstUnlock");
    fFullSyncOnFirstUnlock = false;
  }
  sendCompanionManifest("FirstUnlock", true);
}

void GXTilesWatchSync::replayPendingOperations() {
  // onFirstUnlock and onUnlock hold this mutex already, so it has to stay recursive. addTileSync
  // and handleContinuationSync nest in the same way.
  GXMutexGuard guard(fManager.fMutex);
  GXTilesSet& set = wifiSet();
  if (fManager.fExternal->areLocationServicesEnabled()) {
    // Updates run before deletes, so a tile with both recorded ends up deleted. The files must be
    // indexed by now, or these calls would record the operations again.
    for (const TileId& id : set.tiles.getPendingUpdatesIds()) updateTileAccessTimestamp(id, set.tiles.getPendingUpdates(id));
    for (const TileId& id : set.tiles.getPendingDeletesIds()) deleteTile(id, set.tiles.getPendingDeletes(id));
  } else {
    fManager.fAgeing->clearLocationInformation(true, false);
  }
  // Clears the records in both cases, adds included, so that the next unlock does not repeat them.
  set.tiles.lockedTileSyncClearAll();
}

void GXTilesWatchSync::onUnlock() {
  GXMutexGuard guard(fManager.fMutex);
  if (fIsCompanion) {
    GXLOG(kCat, kGXLogStatus, "GtsCont, Unlock, %lu\n", static_cast<unsigned long>(fSyncEvents.size()));
    sendCompanionManifest("Unlock", false);
    handleContinuationSync(false);
  }
  // Before the first listing the set holds none of the tiles: the replay
  // waits for it (onFirstUnlock).
  if (fIsWatch && fManager.fIndexedAvailableFiles) replayPendingOperations();
}

void GXTilesWatchSync::onLocationServicesOff() {
  if (!fIsCompanion) return;
  auto alive = fManager.fWeak.weak();
  fManager.fSilo->async([this, alive] {
    if (!alive.get()) return;
    GXMutexGuard guard(fManager.fMutex);
    GXLOG(kCat, kGXLogStatus, "GtsCont, clear, Toggle, queuewas, %ld\n", static_cast<long>(fSyncEvents.size()));
    fSyncEvents.clear();
    // The queue was emptied on purpose, so the flag is saved as clean. Otherwise setUp could take
    // the next start for an unfinished sync and plan a full one.
    cacheSetClean(true, true);
    fSyncAddedCount = 0;
  });
}

void GXTilesWatchSync::removeAllWifiTiles() { fManager.removeAllTiles(true, kTileTypeWifi); }

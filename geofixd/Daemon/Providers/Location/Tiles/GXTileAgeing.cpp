/*
 * Removes tiles and waiting downloads that have grown too old or too many, and empties the tile
 * sets when location services go off or a reset arrives. The cleanup queues a job on the manager's
 * silo; that job queues a further one per tile set, prunes the waiting downloads and then has the
 * scheduler look again. The state belongs to the manager and is changed under its mutex, which
 * methods take again while a caller holds it, so it must be recursive. Where the Wi-Fi database
 * mutex is needed too, it is taken second. Queued jobs check a weak handle before they touch the
 * manager.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileAgeing.h"

#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadScheduler.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kCat = "Generic";
constexpr double kFreshLocationAge = 1800;
constexpr double kFarElevationDistance = 250000;

// The result is subtracted from now, so both must count in the same unit from the same epoch.
double seconds(GXWifiTileHeaderEntry::time_point t) { return t.time_since_epoch().count(); }

}  // namespace

GXTileAgeing::GXTileAgeing(GXTilesManagerService& manager) : fManager(manager) {}

void GXTileAgeing::removeTileData(GXTileFile& tile) {
  // The data of a Wi-Fi tile are rows in the database, those of other kinds a file. The entry in
  // the tile set is not touched; erasing it is left to the caller.
  if (!tile.getTileId().isWifi()) {
    tile.deleteFile();
  } else {
    fManager.fWifiAccessPointLocationService.deleteByTileId(tile.getTileId());
  }
}

void GXTileAgeing::onCleanupAgedTiles() {
  GXLOG(kCat, kGXLogStatus, "TILE: onCleanupAgedTiles, %p\n", static_cast<void*>(this));
  auto alive = fManager.fWeak.weak();
  fManager.fSilo->async([this, alive] {
    // The job may run after the manager is gone, so this test has to come before fManager or its
    // mutex is used.
    if (!alive.get()) return;
    GXMutexGuard guard(fManager.fMutex);
    const double now = GXCommonGetCurrentReferenceTime();
    // Prunes the waiting downloads directly but only queues the eviction of held tiles. The
    // refresh and the schedule check below therefore see a pruned download list, while aged tiles
    // may still be in their sets.
    deleteAgedTiles(now);
    fManager.traverseAllTilesSets("deleteAgedEntries", [](GXTilesSet& set) {
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      if (set.knownCache) set.knownCache->deleteAgedEntries();
      if (set.unknownCache) set.unknownCache->deleteAgedEntries();
    });
    fManager.fDownloads->refreshTilesDataIfNeeded();
    fManager.fDownloads->checkDownloadSchedule(now);
    if (fManager.fIsWatchTileSyncEnabled) fManager.fWatchSync->sendCompanionManifest("AgedTimer", false);
  });
}

void GXTileAgeing::deleteAgedTiles(double now) {
  GXMutexGuard guard(fManager.fMutex);
  auto alive = fManager.fWeak.weak();
  fManager.traverseAllTilesSets("deleteAgedTiles", [&](GXTilesSet& set) {
    GXLOG(kCat, kGXLogStatus, "TILE: dispatch, deleteAgedTiles, for, %s\n", set.name.c_str());
    // The job keeps the address of the set, which must stay valid until it runs. It also carries
    // now, so the sets are judged by the same moment however late their jobs start.
    GXTilesSet* target = &set;
    fManager.fSilo->async([this, alive, target, now] {
      if (alive.get()) deleteAgedTilesForTilesSet(*target, now);
    });
  });
  GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedTiles, fTilesToDownload\n");
  deleteAgedDownloadItems(fManager.fTilesToDownload, now);
}

void GXTileAgeing::deleteAgedTilesForTilesSet(GXTilesSet& set, double now) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedTiles, start, name, %s, size, %lu\n", set.name.c_str(),
        static_cast<unsigned long>(set.tiles.size()));
  // A negative maximum counts as 0; converted directly to size_t, -1 would become a huge limit and
  // nothing would be evicted.
  const size_t limit = static_cast<size_t>(std::max(set.maxNumOfTiles, 0));
  // Each pass that finds too many tiles evicts one; a pass that changes
  // nothing ends the loop.
  do {
    // The first pass runs even when the set is within its limit, because tiles may still be too
    // old. With a limit of 100 and 103 tiles, none of them aged, three passes evict one tile each.
    if (!agedTileDeleter(set, now)) break;
  } while (set.tiles.size() > limit);
}

// One sweep deletes the aged tiles and remembers the survivor that was accessed longest ago; if
// the set is still too large, that one goes as well. Returns true when the map changed, including
// the removal of null entries, which tells the caller whether another pass can achieve anything.
bool GXTileAgeing::agedTileDeleter(GXTilesSet& set, double now) {
  GXMutexGuard guard(fManager.fMutex);
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  uint32_t deleted = 0;
  bool changed = false;
  TileId candidate(set.type);
  bool hasCandidate = false;
  double candidateAge = 0;
  for (auto it = set.tiles.begin(); it != set.tiles.end();) {
    const TileId id = it->first;
    GXTileFile* tile = it->second.get();
    if (tile == nullptr) {
      it = set.tiles.erase(it);
      changed = true;
      continue;
    }
    double accessAge = 0;
    double dataAge = 0;
    bool isDelete = false;
    if (!id.isWifi()) {
      // The absolute value lets an access time ahead of now, as after the clock was set back,
      // count by its distance, so such a tile can still reach the limit.
      accessAge = std::fabs(tile->getAccessAge(now));
      dataAge = tile->getDataAge(now);
      const bool corrupt = tile->isCorrupted();
      // Reaching a limit exactly is enough to delete, and a corrupt tile goes whatever its age.
      isDelete = accessAge >= set.maxTileAge || dataAge >= set.maxTileDataAge || corrupt;
      GXLOG(kCat, kGXLogStatus,
            "TILE: deleteAgedTiles, age, %.1lf, %.1lf, tileDataAge, %.1lf, %.1lf, corrupt, %d, isDelete, %d, tile, %s\n",
            accessAge, set.maxTileAge, dataAge, set.maxTileDataAge, corrupt, isDelete, id.toString().c_str());
    } else {
      // The times of a Wi-Fi tile come from its header in the database and not from the tile
      // object. Without a header there is nothing to judge it by, so the entry is dropped along
      // with whatever the database still holds under the id.
      std::optional<GXWifiTileHeaderEntry> header = fManager.fWifiAccessPointLocationService.selectTileHeader(id);
      if (!header) {
        GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                             "Pointer to wifi tile exists, but table is gone.",
                             [&](GX::Log::JSON::object_ostream& o) { o.write("tile", id); });
        fManager.fWifiAccessPointLocationService.deleteByTileId(id);
        it = set.tiles.erase(it);
        changed = true;
        continue;
      }
      accessAge = std::fabs(now - seconds(header->getAccessTimestamp()));
      dataAge = std::fabs(now - seconds(header->getGenerationTimestamp()));
      isDelete = accessAge >= set.maxTileAge || dataAge >= set.maxTileDataAge;
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Decision to delete aged wifi tiles.",
                           [&](GX::Log::JSON::object_ostream& o) {
                             o.write("tile", id, "tileHeader", *header, "tileAccessAge", accessAge, "tileDataAge",
                                     dataAge, "isDelete", isDelete);
                           });
    }
    if (isDelete) {
      if (fManager.fIsWatchTileSyncEnabled) {
        GXLOG(kCat, kGXLogStatus, "TILESYNC: delete tile age: %s\n", tile->toString().c_str());
        fManager.fWatchSync->deleteTileSync(*tile);
      }
      // The sync and the data removal both need the tile object, which the erase below may
      // destroy. The erase has to stay last and tile must not be used after it.
      removeTileData(*tile);
      GXLOG(kCat, kGXLogStatus,
            "TILE: deleteAgedTiles, delete, age, %.1lf, %.1lf, tileDataAge, %.1lf, %.1lf, tile, %s\n", accessAge,
            set.maxTileAge, dataAge, set.maxTileDataAge, id.toString().c_str());
      it = set.tiles.erase(it);
      ++deleted;
      changed = true;
      continue;
    }
    // Only tiles that survived the age test get here. On equal ages the later one in map order
    // wins: ages 5, 9 and 9 make the third tile the candidate.
    if (!hasCandidate || accessAge >= candidateAge) {
      candidate = id;
      candidateAge = accessAge;
      hasCandidate = true;
    }
    ++it;
  }
  const size_t limit = static_cast<size_t>(std::max(set.maxNumOfTiles, 0));
  // Evicts at most one tile per call; the loop in deleteAgedTilesForTilesSet repeats the sweep
  // until the limit holds.
  if (set.tiles.size() > limit && hasCandidate) {
    GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedTiles, too many tiles, %lu, tile, %s\n",
          static_cast<unsigned long>(set.tiles.size()), candidate.toString().c_str());
    // Stored data and the watch copy are dealt with only for a tile that exists on the server. The
    // map entry goes in either case, which guarantees that the set shrinks.
    if (GXTileFile* tile = set.tiles.get(candidate); tile != nullptr && tile->existsOnServer()) {
      if (fManager.fIsWatchTileSyncEnabled) {
        GXLOG(kCat, kGXLogStatus, "TILESYNC: delete tile limit: %s\n", tile->toString().c_str());
        fManager.fWatchSync->deleteTileSync(*tile);
      }
      removeTileData(*tile);
      ++deleted;
    }
    set.tiles.erase(candidate);
    changed = true;
  }
  GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedTiles, end, numOfDeletedTiles, %u, remain, %lu, name, %s\n", deleted,
        static_cast<unsigned long>(set.tiles.size()), set.name.c_str());
  return changed;
}

void GXTileAgeing::deleteAgedDownloadItems(std::map<TileId, std::unique_ptr<GXTileFile>>& list, double now) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedDownloadItems, start\n");
  const GXClientLocation& location = fManager.fLastLocation;
  // Without a valid and recent position, the distance rule below is switched off and age alone
  // decides.
  const bool fresh = location.horizontalAccuracy > 0 && now - location.timestamp <= kFreshLocationAge;
  GXDistanceCalc distance;
  uint32_t deleted = 0;
  for (auto it = list.begin(); it != list.end();) {
    GXTileFile* tile = it->second.get();
    // A tile whose download runs stays until that download ends: its slot
    // is released only through the tile's own completion.
    if (tile != nullptr && tile->fDownloadRequest != nullptr) {
      ++it;
      continue;
    }
    // A null entry has no timestamp; it gets age 0 and is removed through marked instead.
    const double age = tile != nullptr ? std::fabs(now - tile->downloadDetails.timestamp) : 0;
    bool marked = tile == nullptr;
    // Elevation tiles not yet on disk are dropped when their south-west corner is at least 250 km
    // from the last position. One whose file exists is left to the age rule.
    if (tile != nullptr && fresh && it->first.isDem() && !tile->localFileExists()) {
      const double metres =
          distance.calculateHorizontalDistance(it->first.getSouthwestLatitude(), it->first.getSouthwestLongitude(),
                                               location.coordinate.latitude, location.coordinate.longitude, 0);
      marked = metres >= kFarElevationDistance;
    }
    if (marked || age >= fManager.fDefaultMaxTileAge) {
      // Its own file only: the rows of a Wi-Fi tile of the same id are the
      // held tile's.
      if (tile != nullptr) tile->deleteFile();
      GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedDownloadItems, delete, age, %.1lf, %.1lf, tile, %s\n", age,
            fManager.fDefaultMaxTileAge, it->first.toString().c_str());
      // The erase returns the next valid iterator; advancing the old one would be undefined
      // behaviour.
      it = list.erase(it);
      ++deleted;
    } else {
      ++it;
    }
  }
  GXLOG(kCat, kGXLogStatus, "TILE: deleteAgedDownloadItems, deleted, %u, done\n", deleted);
}

void GXTileAgeing::clearLocationInformation(bool isDeleteTiles, bool isSync) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: clearLocationInformation, isDeleteTiles, %d, isSync, %d\n", isDeleteTiles, isSync);
  // Downloads, last position and listener are reset at once under the lock in both modes. Only the
  // emptying of the sets may be put off.
  fManager.fDownloads->cancelAllDownloads();
  fManager.fLastLocation = GXClientLocation();
  fManager.fExternal->resetWifiServerResponseListener();
  auto clearSets = [this, isDeleteTiles] {
    // Takes the mutex itself because a queued run starts after the caller's guard may have been
    // released. In the synchronous case the same thread locks it again.
    GXMutexGuard inner(fManager.fMutex);
    fManager.traverseAllTilesSets("clearLocationInformation", [this, isDeleteTiles](GXTilesSet& set) {
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      fManager.removeAllTiles(isDeleteTiles, set.type);
      if (set.knownCache) set.knownCache->clear();
      if (set.unknownCache) set.unknownCache->clear();
    });
  };
  if (isSync) {
    clearSets();
    return;
  }
  // In this mode the method can return while the sets are still full; callers that need them empty
  // must pass isSync.
  auto alive = fManager.fWeak.weak();
  fManager.fSilo->async([alive, clearSets] {
    if (alive.get()) clearSets();
  });
}

void GXTileAgeing::onClientNotification(int32_t notification, const GXClientManager_Type::NotificationData& data) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: onClientNotification, %p, notification, %d\n", static_cast<void*>(this),
        notification);
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus) {
    // Only the value 1 counts as enabled; another state clears the tiles just as switching off
    // does.
    const bool enabled = data.locationServicesState == 1;
    GXLOG(kCat, kGXLogStatus, "TILE: kNotificationLocationServicesStatus, areLocationServicesEnabled, %d\n", enabled);
    GXLOG(kCat, kGXLogStatus, "GtsPair, LS Toggle, %d\n", enabled);
    if (!enabled) {
      GXLOG(kCat, kGXLogStatus, "TILE: location services off, remove all the tiles\n");
      // The clearing is queued, so the watch sync call below may run before the sets are empty.
      clearLocationInformation(true, false);
      if (fManager.fIsWatchTileSyncEnabled) fManager.fWatchSync->onLocationServicesOff();
    }
  } else if (notification == GXClientManager_Type::kNotificationReset) {
    GXLOG(kCat, kGXLogStatus, "TILE: kNotificationReset\n");
    clearLocationInformation(true, false);
  }
}

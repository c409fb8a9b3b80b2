/*
 * Finds the tile file that covers a position, or deletes a tile by its path, working directly on
 * the manager's sets, download list and helpers. Both operations refuse when the manager is off or
 * the type is out of range, then take the manager's mutex and after it the database mutex. A
 * returned tile still belongs to its set and both mutexes are released on return, so the pointer
 * must not outlive the map entry that deleteTileFile can remove.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileRawAccess.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

namespace {
constexpr const char* kCat = "Generic";
}  // namespace

GXTileRawAccess::GXTileRawAccess(GXTilesManagerService& manager) : fManager(manager) {}

// Both flags are cleared before the first return, so no stale value reaches the caller; path is
// written only when a tile is found. A tile that cannot be read now is still returned, with
// isFileAccessible false.
GXTileFile* GXTileRawAccess::getRawTileFile(uint32_t tileType, double latitude, double longitude, std::string& path,
                                            bool& isFileAccessible, bool& isMissingOnServer) {
  isMissingOnServer = false;
  isFileAccessible = false;
  // The type selects a set below, so it is checked against the number of sets first.
  if (!fManager.fIsUseTileManager || tileType >= kNumTileSets) return nullptr;
  GXMutexGuard guard(fManager.fMutex);
  if (!fManager.fIndexedAvailableFiles) {
    GXLOG(kCat, kGXLogStatus,
          "TILE: getTileFile, index is not available until first unlock, fDataProtectionEnabled, %d\n",
          fManager.fDataProtectionEnabled);
    return nullptr;
  }
  GXTilesSet& set = fManager.getTilesSet(tileType);
  TileId id(tileType);
  // The set's own tile size turns the position into an id without a secondary key. In a set whose
  // one tile covers the earth, any position leads to that tile.
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, latitude, longitude, set.deltaLat, set.deltaLon,
                                                        TileId::kNoKey);
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTileFile* tile = set.tiles.get(id);
  if (tile == nullptr) {
    GXLOG(kCat, kGXLogStatus, "TILE: getTileFile, tileid, %s, not available\n", id.toString().c_str());
    auto listed = fManager.fTilesToDownload.find(id);
    // Missing is reported only when a listed download has found the tile absent. A tile that was
    // never requested leaves the flag false, which means not known rather than present.
    if (listed != fManager.fTilesToDownload.end() && listed->second && !listed->second->existsOnServer())
      isMissingOnServer = true;
    return nullptr;
  }
  isFileAccessible = tile->isAccessible(fManager.fDataProtectionEnabled);
  // Only a readable tile counts as used; asking for a locked one does not renew its access time.
  if (isFileAccessible) {
    bool updated = false;
    fManager.fLogic.touchTile(*tile, updated, GXCommonGetCurrentReferenceTime());
    // The watch is told only about Wi-Fi tiles, and only when the touch reported a change.
    if (updated && fManager.fIsWatchTileSyncEnabled && id.isWifi()) {
      GXLOG(kCat, kGXLogStatus, "GtsTouch, getraw, llsw, %.2lf, %.2lf\n", id.getSouthwestLatitude(),
            id.getSouthwestLongitude());
      fManager.fWatchSync->doUpdateTileSync(7, tile->getLocalFilePath() + ".plist", *tile);
    }
  }
  GXLOG(kCat, kGXLogStatus, "TILE: getTileFile, tile, %s, isAvailable, %d, isFileAccessible, %d\n",
        id.toString().c_str(), 1, isFileAccessible);
  path = tile->getLocalFilePath();
  return tile;
}

// Drops the missing flag: a false result does not tell a tile the server lacks from one not
// fetched yet.
bool GXTileRawAccess::getRawTileFile(uint32_t tileType, double latitude, double longitude, std::string& path,
                                     bool& isFileAccessible) {
  bool missing = false;
  return getRawTileFile(tileType, latitude, longitude, path, isFileAccessible, missing) != nullptr;
}

bool GXTileRawAccess::deleteTileFile(uint32_t tileType, const std::string& localPath) {
  if (!fManager.fIsUseTileManager || tileType >= kNumTileSets) return false;
  GXMutexGuard guard(fManager.fMutex);
  GXLOG_ERROR("TILE: deleteTileFile, tileType, %d, %s, localPathToFile, %s\n", tileType, tileTypeName(tileType),
              localPath.c_str());
  GXTilesSet& set = fManager.getTilesSet(tileType);
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  // The sets are keyed by id, so finding a path means walking the whole set. The path must match
  // as an exact string.
  for (auto it = set.tiles.begin(); it != set.tiles.end(); ++it) {
    if (!it->second || it->second->getLocalFilePath() != localPath) continue;
    GXLOG(kCat, kGXLogStatus, "TILE: deleteTileFile, deleting, tileid, %s\n", it->first.toString().c_str());
    if (fManager.fIsWatchTileSyncEnabled) {
      GXLOG(kCat, kGXLogStatus, "TILESYNC: delete tile critical: %s\n", it->second->toString().c_str());
      // The watch sync and the removal of the data both read the tile, so they have to come before
      // the erase.
      fManager.fWatchSync->deleteTileSync(*it->second);
    }
    fManager.fAgeing->removeTileData(*it->second);
    set.tiles.erase(it);
    // The erase has ended the iterator's life, so the loop must stop here.
    return true;
  }
  return false;
}

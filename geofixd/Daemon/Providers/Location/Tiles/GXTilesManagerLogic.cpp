/*
 * Turns Wi-Fi header rows and tile files into GXTileFile objects, files them in the GXTilesSet of
 * their type, and decides their protection class and access times. The creating methods end in
 * store(), which replaces an object of the same id and then runs createTileFileObjectSideEffects.
 * They hold the set's mutex while doing so, and the side effects lock it again, so that mutex must
 * let one thread lock it twice. Wi-Fi tiles have their times kept through accessPointService,
 * tiles of other types through the tile object itself. Raw tile pointers handed out here stay
 * owned by the set.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerLogic.h"

#include <dirent.h>

#include <cmath>
#include <stdexcept>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Network/GXITileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCDMATile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXDEMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXLTETile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXRegionPreloadManifestTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kNotForNonWifi = "method was not designed for non-wifi tiles.";

// Tile times are reference seconds; the header table keeps clock points.
GXWifiAccessPointLocationService::time_point referenceTime(double seconds) {
  return GXWifiAccessPointLocationService::time_point(
      std::chrono::duration_cast<gx::chrono::ZFAbsoluteTimeClock::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

GXTilesManagerLogic::GXTilesManagerLogic(const GXClientLocation& lastLocation_, const bool& isLocked_,
                                         const bool& disableTilesWhileLocked_,
                                         GXWifiAccessPointLocationService& accessPointService_,
                                         GXTileDownloadPolicy& downloadPolicy_)
    : lastLocation(lastLocation_),
      isLocked(isLocked_),
      disableTilesWhileLocked(disableTilesWhileLocked_),
      downloadPolicy(downloadPolicy_),
      accessPointService(accessPointService_) {}

GXTilesManagerLogic::~GXTilesManagerLogic() = default;

// The type is a precondition: the result is a reference, so a caller has no way to see that no set
// exists. An unknown type is logged and asserted on.
GXTilesSet& GXTilesManagerLogic::getTilesSet(uint32_t tileType) {
  GXTilesSet* set = GXTilesSet::getTilesSet(tileType);
  if (set == nullptr) {
    GXLOG_ERROR("TILE: invalid tileType, %d\n", static_cast<int>(tileType));
    GXASSERT(set != nullptr);
  }
  return *set;
}

// Returns null for an unknown type, so callers check the result before using it.
std::unique_ptr<GXTileFile> GXTilesManagerLogic::allocateTile(uint32_t tileType, GXTileDownloadPolicy* policy) {
  GXLOG("Generic", kGXLogStatus, "TILE: allocate tile type, %d\n", static_cast<int>(tileType));
  switch (tileType) {
    case kTileTypeWifi: return std::make_unique<GXWifiTileFile>(policy);
    case kTileTypeDem: return std::make_unique<GXDEMTile>(policy);
    case kTileTypeGsm: return std::make_unique<GXGSMTile>(policy);
    case kTileTypeLte: return std::make_unique<GXLTETile>(policy);
    case kTileTypeCdma: return std::make_unique<GXCDMATile>(policy);
    // The three coarse types share one class, which therefore has to be told the type; the other
    // classes each stand for a single type.
    case kTileTypeCoarseGsm:
    case kTileTypeCoarseCdma:
    case kTileTypeCoarseLte: return std::make_unique<GXCoarseCellTile>(tileType, policy);
    case kTileTypeApp: return std::make_unique<GXAppRecommendationTile>(policy);
    case kTileTypePreloadManifest: return std::make_unique<GXRegionPreloadManifestTile>(policy);
    default:
      GXLOG_ERROR("TILE: invalid tiles allocation request, %d\n", static_cast<int>(tileType));
      GXLOG_ERROR("TILE: failed to allocate a tile for type, %d\n", static_cast<int>(tileType));
      return nullptr;
  }
}

// The caller holds set.mutex. The id is read before the tile is moved into its slot. The returned
// pointer is good until the same id is stored again or removed, so a pointer kept from an earlier
// store of this id dangles after this call.
GXTileFile* GXTilesManagerLogic::store(GXTilesSet& set, std::unique_ptr<GXTileFile> tile, double now) {
  const TileId id = tile->getTileId();
  std::unique_ptr<GXTileFile>& slot = set.tiles.slot(id);
  slot = std::move(tile);  // an older object of the same id is destroyed here
  GXTileFile* stored = slot.get();
  createTileFileObjectSideEffects(stored, now);
  return stored;
}

std::pair<bool, GXTileFile*> GXTilesManagerLogic::createTileFileObject(uint32_t tileType,
                                                                       const GXITileHeaderEntry& header, double now) {
  // Checked before the lock and the allocation, so nothing has changed when this throws.
  if (tileType != kTileTypeWifi) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, kNotForNonWifi,
                         [&](GX::Log::JSON::object_ostream& record) {
                           record.write("file", __FILE__, "line", __LINE__, "tileType", tileType);
                         });
    throw std::logic_error(kNotForNonWifi);
  }
  GXTilesSet& set = getTilesSet(tileType);
  GXMutexGuard guard(set.mutex);
  std::unique_ptr<GXTileFile> tile = allocateTile(tileType, &downloadPolicy);
  if (!tile) return {false, nullptr};
  // Must come before store(), which files the tile under the id it reports.
  tile->extractPropertiesFromTileHeader(tileType, header, now);
  return {true, store(set, std::move(tile), now)};
}

std::pair<bool, GXTileFile*> GXTilesManagerLogic::createTileFileObject(uint32_t tileType, const std::string& directory,
                                                                       const std::string& filename, double now) {
  GXTilesSet& set = getTilesSet(tileType);
  GXMutexGuard guard(set.mutex);
  std::unique_ptr<GXTileFile> tile = allocateTile(tileType, &downloadPolicy);
  // The tile is moved away only on success; after a failed read it is still here for the
  // isCorrupted() check below. A file that failed without being found corrupted stays on disk.
  if (tile && tile->extractTileIdFromFile(directory, filename, tileType, true, now))
    return {true, store(set, std::move(tile), now)};
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Unable to read tile file.",
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("directory", GXLogBounded(directory), "filename", GXLogBounded(filename),
                                      "tileType", tileType);
                       });
  // Bytes found malformed are no tile: listed and refused at every start,
  // the file would stay in the folder for good (no set holds it to age it).
  if (tile && tile->isCorrupted()) tile->deleteFile();
  return {false, nullptr};
}

// The caller brings the tile object, which must not be null; its properties are taken from the
// header before it is filed. Every return is true, so the result tells nothing about a replaced
// tile.
bool GXTilesManagerLogic::addDownloadedWifiTile(std::unique_ptr<GXTileFile> tile, const GXITileHeaderEntry& header,
                                                double now) {
  GXTilesSet& set = getTilesSet(kTileTypeWifi);
  GXMutexGuard guard(set.mutex);
  tile->extractPropertiesFromTileHeader(kTileTypeWifi, header, now);
  store(set, std::move(tile), now);
  return true;
}

void GXTilesManagerLogic::createTileFileObjectSideEffects(GXTileFile* tile, double now) {
  GXASSERT(tile != nullptr);
  GXASSERT(tile->getTileId().isValid());
  GXTilesSet& set = getTilesSet(tile->getTileId().tileType);
  // The second lock on this path when called through store(); it also covers a caller that does
  // not hold the mutex yet.
  GXMutexGuard guard(set.mutex);
  GXLOG("Generic", kGXLogStatus, "TILE: addTile, extracted tileid, %s\n", tile->toString().c_str());
  // A Wi-Fi tile gets its access time on the object and in the header table, and its generation
  // time goes to the table as well. The same now is used for both access times, so they agree up
  // to the clock's tick.
  if (!tile->getTileId().isWifi()) {
    tile->updateAccessTimestampAndPersist(now);
  } else {
    tile->initAccessTimestamp(now);
    accessPointService.updateAccessTimestampForTile(tile->getTileId(), referenceTime(now));
    accessPointService.updateTileGenerationTimestampForTile(tile->getTileId(), referenceTime(tile->generationTime));
  }
  // Entries gathered before this tile joined the set are dropped; a set may have no such cache.
  if (set.unknownCache) set.unknownCache->clear();
}

// On a locked device class 2 is set straight away. On an unlocked one class 1 is tried first, and
// class 2 is the fallback when that is refused.
void GXTilesManagerLogic::protect(GXTileFile& tile, bool isDeviceLocked) {
  if (isDeviceLocked) {
    tile.setProtectionClass(2);
  } else if (!tile.setProtectionClass(1)) {
    tile.setProtectionClass(2);
  }
}

void GXTilesManagerLogic::lockTileIfNeeded(GXTileFile& tile, GXTilesSet& set, double now) {
  // A set that is not protected gets class 3 whatever the lock state, so neither isLocked nor the
  // location is consulted.
  if (!set.isProtected) {
    const bool unlocked = tile.setProtectionClass(3);
    GXLOG("Generic", kGXLogStatus, "TILE: tileDecompressionCompleted, unlocked tile type, tileid, %s, unlocked, %d\n",
          tile.toString().c_str(), unlocked);
    return;
  }
  if (!isLocked) {
    protect(tile, false);
    return;
  }
  // On a locked device a tile stays open only if this is permitted, the last location is recent
  // and the tile lies near it. The age counts with 60 added: now 1000 and timestamp 900 give 160,
  // so a grace period of 160 protects the tile and 161 does not. The absolute value makes a
  // timestamp far ahead of now count as old too: 300 ahead gives 240.
  if (disableTilesWhileLocked || std::fabs(now - lastLocation.timestamp + 60) >= set.encryptionGracePeriod ||
      !tile.doesLocationIntersectWithTile(lastLocation, kUnlockRadius)) {
    protect(tile, true);
    return;
  }
  const bool unlocked = tile.setProtectionClass(3);
  // Wi-Fi tiles are opened in the same way but not entered in the unprotected list.
  if (!tile.getTileId().isWifi()) {
    set.tiles.unprotectedAdd(tile.getTileId());
    GXLOG("Generic", kGXLogStatus, "TILE: tileDecompressionCompleted, added to unprotected list, tileid, %s, size, %lu\n",
          tile.toString().c_str(), static_cast<unsigned long>(set.tiles.unprotectedSize()));
  }
  if (!unlocked)
    GXLOG("Generic", kGXLogStatus, "TILE: tileDecompressionCompleted, unable to unlock, tileid, %s, size, %lu\n",
          tile.toString().c_str(), static_cast<unsigned long>(set.tiles.unprotectedSize()));
}

// Moves the access time forward, with kTouchInterval passed on to limit how often. updated is an
// output, cleared first so that a caller's old value cannot be mistaken for a result.
void GXTilesManagerLogic::touchTile(GXTileFile& tile, bool& updated, double now) {
  updated = false;
  if (!tile.getTileId().isWifi())
    tile.touchMTime(now, kTouchInterval, updated);
  else
    updated = accessPointService.updateAccessTimestampIfNecessary(tile.getTileId(), referenceTime(now),
                                                                  static_cast<int64_t>(kTouchInterval));
}

// The rows are read into a vector before the loop, because creating a tile writes times back
// through the same service. The mutex is taken per tile, not for the whole run. Five rows of which
// two name the same tile give four entries, and the log line then reads 5, 4.
std::map<TileId, GXTileFile*> GXTilesManagerLogic::discoverWifiTilesAvailable(double now) {
  const std::vector<GXWifiTileHeaderEntry> rows = accessPointService.selectAllTileHeaders();
  std::map<TileId, GXTileFile*> result;
  for (const GXWifiTileHeaderEntry& row : rows) {
    const auto [ok, tile] = createTileFileObject(kTileTypeWifi, row, now);
    // One row that yields no object is logged and skipped; the remaining rows are still turned
    // into tiles.
    if (!ok) {
      GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0,
                           "Failed to create tile file object for wifi tile.",
                           [&](GX::Log::JSON::object_ostream& record) { record.write("tileId", row.getTileId()); });
      continue;
    }
    // A second row of the tile replaced the first object: answer the kept one.
    result[tile->getTileId()] = tile;
  }
  GXLOG("Generic", kGXLogStatus, "TILE: db to map, %lu, %lu\n", static_cast<unsigned long>(rows.size()),
        static_cast<unsigned long>(result.size()));
  return result;
}

// Returns bare names in the order readdir gives them, unsorted and without the directory. Skipping
// a leading dot removes "." and ".." along with hidden files; subdirectories are not filtered out.
// A directory that cannot be opened gives an empty list, which a caller cannot tell from an empty
// directory except by the log.
std::vector<std::string> GXTilesManagerLogic::listFilesInDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to read directory.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("directory", directory); });
    return names;
  }
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

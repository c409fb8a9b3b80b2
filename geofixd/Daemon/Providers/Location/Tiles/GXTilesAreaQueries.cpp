/*
 * Answers read-only questions from tiles already on disk: applications around a point, preload
 * regions, and a cell's coarse area. Each query starts from an empty result, gives up early when
 * the manager is off or the set is inactive, and searches under the database mutex. The
 * application query is the involved one: it gathers matching entries tile by tile into a map keyed
 * by tile id, then turns them into results in a second pass. The return value tells whether the
 * question could be answered, so for applications and regions true may come with an empty list.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesAreaQueries.h"

#include <map>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "geofixd/Shared/GXCommonTime.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kCat = "Generic";

double nowSeconds() { return GXCommonGetCurrentReferenceTime(); }

}  // namespace

// Searches the point's tile first and then its eight neighbours, since a radius near a tile's edge
// reaches into the next tile. Results come out in the order of the tile ids, not by distance.
bool GXTilesAreaQueries::getAppAvailabilityForArea(double latitude, double longitude, float radius,
                                                   std::vector<AppAvailability>& out, bool includeRegionalEntries) {
  out.clear();
  if (!fManager.isUseTileManagerAtStart()) return true;
  {
    // The inner scope lets go of the manager's mutex before the database mutex is taken.
    GXMutexGuard guard(fManager.managerMutex());
    if (!fManager.indexedAvailableFiles()) {
      GXLOG(kCat, kGXLogStatus,
            "TILE: getAppAvailabilityForArea, index is not available until first unlock, fDataProtectionEnabled, %d\n",
            fManager.dataProtectionEnabled());
      return false;
    }
  }
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTilesSet& set = fManager.getTilesSet(kTileTypeApp);
  if (!set.isActive) {
    GXLOG(kCat, kGXLogStatus, "TILE: getAppAvailabilityForArea, tiles, %d, %s, are not active on this device\n",
          kTileTypeApp, set.name.c_str());
    return false;
  }
  GXLOG(kCat, kGXLogStatus, "TILE: getAppAvailabilityForArea, loc, %.8lf, %.8lf, radius, %.3f\n", latitude, longitude,
        static_cast<double>(radius));
  // The grid files +180 under -180: the point's tile is the first one east
  // of the meridian, so the search area is taken on that side as well (else
  // it would meet neither that tile nor its western neighbour).
  if (longitude == 180.0) longitude = -180.0;
  TileId center(kTileTypeApp);
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(center, latitude, longitude, set.deltaLat, set.deltaLon,
                                                        TileId::kNoKey);
  double south = 0, west = 0, north = 0, east = 0;
  // The box is worked out once; each tile is then given its southwest corner and its height and
  // width in degrees.
  GXCommonBoundingBoxForRadius(&south, &west, &north, &east, latitude, longitude, radius);

  const bool protection = fManager.dataProtectionEnabled();
  const double now = nowSeconds();
  // A tile gets a slot as soon as it is searched, even when nothing matches, so the map also
  // records which tiles are done.
  std::map<TileId, std::pair<GXAppRecommendationTile*, std::vector<AppRecommendationEntry>>> found;
  // The watch sync's reason: 7 for the point's own tile, 8 for a neighbour.
  // A neighbour over the 180th meridian is searched with the area moved by
  // whole turns onto its side.
  auto search = [&](GXTileFile& file, bool regional, int reason, double turnLongitude) {
    auto& slot = found[file.getTileId()];
    slot.first = dynamic_cast<GXAppRecommendationTile*>(&file);
    // The slot keeps a null tile but also an empty entry list, so the second pass never uses that
    // null pointer.
    if (!slot.first) return;
    slot.first->getEntriesForArea(south, west + turnLongitude, north - south, east - west, true, regional,
                                  slot.second);
    // Only a tile that contributed an entry counts as used and has its access time renewed.
    if (!slot.second.empty()) {
      bool updated = false;
      fManager.logic().touchTile(file, updated, now);
      if (updated && fManager.isWatchTileSyncEnabled())
        fManager.watchSync().doUpdateTileSync(reason, file.getLocalFilePath() + ".plist", file);
    }
  };
  if (GXTileFile* tile = set.tiles.get(center)) {
    GXLOG(kCat, kGXLogStatus, "TILE: getAppAvailabilityForArea, tile, %s\n", tile->getTileId().toString().c_str());
    if (tile->isAccessible(protection)) {
      GXLOG(kCat, kGXLogStatus, "TILE: getAppAvailabilityForArea, ctile, %s\n", tile->getTileId().toString().c_str());
      // Regional entries are taken from the point's own tile only; the neighbours below are
      // searched without them.
      search(*tile, includeRegionalEntries, 7, 0);
    }
  }
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dy == 0 && dx == 0) continue;
      TileId moved = center;
      int32_t turns = 0;
      // An offset that leads to no tile on the globe is skipped. For the others, turns tells how
      // often the move crossed the 180th meridian.
      if (!moved.offsetByTilesOnGlobe(dy, dx, static_cast<float>(set.deltaLat), static_cast<float>(set.deltaLon),
                                      &turns))
        continue;
      GXTileFile* tile = set.tiles.get(moved);
      if (!tile || !tile->isAccessible(protection)) continue;
      // Different offsets may lead to the same tile, which would otherwise be searched twice.
      if (found.count(moved) != 0) {
        GXLOG(kCat, kGXLogStatus, "TILE: already been searched\n");
        continue;
      }
      GXLOG(kCat, kGXLogStatus, "TILE: getAppAvailabilityForArea, y, %d, x, %d, ntile, %s\n", dy, dx,
            moved.toString().c_str());
      // For a point at longitude 179.9995 with a 500 m radius, the box starts near 179.995. The
      // eastern neighbour begins at -180, so one turn moves the box to about -180.005, where it
      // meets that tile.
      search(*tile, false, 8, -360.0 * turns);
    }
  }
  out.clear();
  // The size of one sub-cell in degrees: a tile of 0.5 degrees with 1000 sub-cells a side gives
  // 0.0005.
  const double spanLat = set.deltaLat / set.subGridHeight;
  const double spanLon = set.deltaLon / set.subGridWidth;
  for (auto& [id, slot] : found) {
    for (const AppRecommendationEntry& entry : slot.second) {
      AppAvailability app;
      app.ageRating = entry.age();
      app.touristApp = entry.touristApp();
      app.zenoId = entry.zenoId;
      // The tile stores the radius in tens of metres, so 25 becomes 250. It is widened to 32 bits
      // before the multiplication.
      app.effectiveRadiusMetersIfInstalled = uint32_t{entry.radiusIns} * 10;
      app.heroAppRankInstalled = entry.rankIns();
      app.heroAppRankUnInstalled = entry.rankUnIns();
      // Row comes before column here; the entry stores only its sub-cell, and the tile turns that
      // into a position.
      slot.first->getSubCellLocation(entry.y, entry.x, app.latitude, app.longitude);
      app.spanLat = spanLat;
      app.spanLon = spanLon;
      GXLOG(kCat, kGXLogStatus,
            "TILE: getAppAvailabilityForArea, appRecommendation, %lu, %s, loc, %.10lf, %.10lf, span, %.10lf, %.10lf\n",
            static_cast<unsigned long>(out.size()), entry.toString().c_str(), app.latitude, app.longitude, app.spanLat,
            app.spanLon);
      out.push_back(app);
    }
  }
  return true;
}

// The caller must pass a vector; its old content is dropped even when the answer is false. An
// empty set gives false, while a manager that is off gives true with no regions.
bool GXTilesAreaQueries::getRegionPreloadManifest(std::vector<GXMarketRegion>* regions) {
  GXASSERT(regions != nullptr);
  regions->clear();
  if (!fManager.isUseTileManagerAtStart()) return true;
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTilesSet& set = fManager.getTilesSet(kTileTypePreloadManifest);
  if (!set.isActive) return false;
  GXLOG(kCat, kGXLogStatus, "Get manifest tile, %lu\n", static_cast<unsigned long>(set.tiles.size()));
  if (set.tiles.size() == 0) return false;
  // The manifest is a single tile, so the first entry of the set is the whole of it.
  GXASSERT(set.tiles.size() == 1);
  GXTileFile* tile = set.tiles.begin()->second.get();
  if (tile && tile->isAccessible(fManager.dataProtectionEnabled())) {
    // A tile of another class adds nothing, and the result is still true.
    if (auto* manifest = dynamic_cast<GXRegionPreloadManifestTile*>(tile))
      regions->insert(regions->end(), manifest->entries().begin(), manifest->entries().end());
  }
  return true;
}

// Picks the coarse set by the cell's radio type and searches its one tile. The location is reset
// first, so a failed search leaves an empty record and not the caller's previous value.
bool GXTilesAreaQueries::getCoarseCellLocationByCell(const GXCell& cell, const GXTypeLocation&,
                                                     GXTypeLocation& location) {
  using namespace GXTelephonyService_Type;
  location = GXTypeLocation();
  if (!fManager.isUseTileManagerAtStart()) return false;
  uint32_t coarseType = 0;
  switch (cell.getRat()) {
    case kRatGSM:
    case kRatGSMCompact:
    case kRatUTRAN:
    case kRatUMTS:
      // GSM and UMTS kinds share one coarse set.
      coarseType = kTileTypeCoarseGsm;
      break;
    case kRatLTE:
      coarseType = kTileTypeCoarseLte;
      break;
    case kRatCDMA1x:
      coarseType = kTileTypeCoarseCdma;
      break;
    case kRatCDMAEVDO:
    case kRatCDMAHybrid:
      // These kinds are known but have no coarse answer here, so they end quietly, while a kind
      // the switch does not list is logged as an error.
      return false;
    default:
      GXLOG_ERROR("TILE: getCoarseCellLocationByCell, un-supported cell type, %s\n",
                  cell.toString().c_str());
      return false;
  }
  GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
  GXTilesSet& coarse = fManager.getTilesSet(coarseType);
  if (!coarse.isActive) {
    GXLOG(kCat, kGXLogStatus, "TILE: getCoarseCellLocationByCell, LAC tiles for, %s, are not active\n",
          coarse.name.c_str());
    return false;
  }
  // Only the first tile is looked at, as one coarse tile covers the earth.
  if (coarse.tiles.size() == 0 || !coarse.tiles.begin()->second) return false;
  const bool found = fManager.getLocationByCellFromTile(*coarse.tiles.begin()->second, cell, location);
  GXLOG(kCat, kGXLogStatus, "TILE: getCoarseCellLocationByCell, search for LAC, isFound, %d\n", found);
  return found;
}

// GXTilesAreaQueries: the tiles manager's read-side questions beyond the
// cell lookup: the applications recommended around a point (the point's app
// tile and its eight neighbours), the market regions of the region preload
// manifest, and a cell's area from the coarse cell tile alone. Each answer
// from a tile renews that tile's access time. Nothing here downloads.
//
// Threading: runs in the manager's silo; the app query holds the manager's
// mutex only for the index check, then every query searches under the Wi-Fi
// database mutex.
//
//   GXTilesAreaQueries queries(manager);
//   std::vector<GXTilesAreaQueries::AppAvailability> apps;
//   queries.getAppAvailabilityForArea(37.33, -122.03, 500, apps, true);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXRegionPreloadManifestTile.h"
#include "geofixd/Shared/GXCell.h"

class GXTilesManagerService;

class GXTilesAreaQueries {
 public:
  // One recommended application.
  struct AppAvailability {
    uint32_t ageRating = 0;
    bool touristApp = false;
    uint32_t zenoId = 0;
    uint32_t effectiveRadiusMetersIfInstalled = 0;
    uint32_t heroAppRankInstalled = 0;
    uint32_t heroAppRankUnInstalled = 0;
    double latitude = 0;
    double longitude = 0;
    double spanLat = 0;
    double spanLon = 0;
  };

  explicit GXTilesAreaQueries(GXTilesManagerService& manager) : fManager(manager) {}

  // True with an empty list while the manager is off; false before the
  // first listing or while the app set is inactive.
  bool getAppAvailabilityForArea(double latitude, double longitude, float radius, std::vector<AppAvailability>& out,
                                 bool includeRegionalEntries);
  // Appends the manifest's regions; true also when its tile is not readable.
  bool getRegionPreloadManifest(std::vector<GXMarketRegion>* regions);
  // The coarse cell tile only (type 7); the hint is not used.
  bool getCoarseCellLocationByCell(const GXCell& cell, const GXTypeLocation& hint, GXTypeLocation& location);

 private:
  GXTilesManagerService& fManager;
};

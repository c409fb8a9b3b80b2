/*
 * Builds a lookup's search plan by indexing the stored headers by tile id, stepping from the tile
 * under the location through a fixed table of offsets, and sorting hits and misses into lists.
 * Planning is const and depends on one piece of state, the miss count, which the caller changes
 * between lookups. Without a usable location no neighbour is computed and the plan comes straight
 * from the headers.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiTileQueryLogic.h"

#include <map>
#include <set>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// (dx, dy) in tiles: the ring around the centre, then the ring around that.
constexpr int kNeighborOffsets[24][2] = {
    {-1, -1}, {-1, 0}, {-1, 1}, {1, -1}, {1, 0},  {1, 1},  {0, 1},  {0, -1},  {-2, -2}, {-2, -1}, {-2, 0}, {-2, 1},
    {-2, 2},  {2, -2}, {2, -1}, {2, 0},  {2, 1},  {2, 2},  {-1, 2}, {0, 2},   {1, 2},   {-1, -2}, {0, -2}, {1, -2},
};
// Counts on the inner ring being the first eight rows of the table; reordering the rows would
// change which tiles a narrowed search tries.
constexpr size_t kFirstRing = 8;

}  // namespace

TileId GXWifiTileQueryLogic::tileForCoordinate(double latitude, double longitude) {
  TileId tile(GXTilesManager_Type::kTileTypeWifi);
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tile, latitude, longitude, kTileSize, kTileSize,
                                                        TileId::kNoKey);
  return tile;
}

void GXWifiTileQueryLogic::recordCompleteMiss() {
  // Counts 26 to 254 keep the search narrow; the miss after 254 gives 0, and the full search
  // returns.
  completeMissCount = completeMissCount < kCompleteMissWrap ? completeMissCount + 1 : 0;
}

GXWifiTileQueryLogic::Plan GXWifiTileQueryLogic::getTilesToSearch(const std::vector<GXWifiTileHeaderEntry>& headers,
                                                                  const GXTypeLocation& location,
                                                                  time_point now) const {
  // Points into `headers`, so it is good for this call alone. Its key order is also what puts the
  // remaining tiles in tile id order; of two headers for one tile the first is kept.
  std::map<TileId, const GXWifiTileHeaderEntry*> index;
  for (const auto& header : headers) index.emplace(header.getTileId(), &header);

  std::vector<TileId> neighbors, remaining, notAvailable;
  const double nowSeconds = now.time_since_epoch().count();
  // A NaN accuracy fails the first comparison. A timestamp ahead of `now` gives a negative age and
  // passes.
  const bool usable = location.horizontalAccuracy >= 0 && nowSeconds - location.timestamp < kMaximumLocationAge;
  if (usable) {
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Using location to determine tiles to search.",
                         [&](GX::Log::JSON::object_ostream& r) { r.write("location", location); });
    const TileId centre = tileForCoordinate(location.coordinate.latitude, location.coordinate.longitude);
    std::set<TileId> chosen;
    const bool centreChosen = index.count(centre) != 0;
    if (centreChosen) {
      neighbors.push_back(centre);
      chosen.insert(centre);
    }
    const size_t offsets = isCompleteMiss() ? kFirstRing : std::size(kNeighborOffsets);
    for (size_t i = 0; i < offsets; ++i) {
      // Over the 180th meridian the neighbour is at the other end of the
      // grid; beyond a pole there is none to search or miss.
      TileId tile = centre;
      // The table holds (dx, dy), but this call takes the y offset first.
      if (!tile.offsetByTilesOnGlobe(kNeighborOffsets[i][1], kNeighborOffsets[i][0], static_cast<float>(kTileSize),
                                     static_cast<float>(kTileSize)))
        continue;
      // A stored neighbour whose centre is not stored gets into neither list here. The loop over
      // the index below picks it up as remaining, except in the complete-miss state, where it is
      // left out.
      if (!index.count(tile)) {
        notAvailable.push_back(tile);
      } else if (centreChosen && chosen.insert(tile).second) {
        neighbors.push_back(tile);
      }
    }
    if (!isCompleteMiss()) {
      for (const auto& [tile, header] : index)
        if (chosen.insert(tile).second) remaining.push_back(tile);
    }
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Finished deciding which are neighbor tiles and what's left over.",
                         [&](GX::Log::JSON::object_ostream& r) {
                           r.write("neighborTilesToSearch", neighbors, "remainingTilesToSearch", remaining,
                                   "tilesNotAvailable", notAvailable, "tileSetIsCompleteMiss", isCompleteMiss(),
                                   "location", location);
                         });
    return {neighbors, remaining, notAvailable};
  }

  if (!isCompleteMiss()) {
    // Unlike the indexed path, this keeps the order of the headers and any duplicates.
    for (const auto& header : headers) remaining.push_back(header.getTileId());
  } else {
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Invalid location provided and complete miss, will not return any tiles to search.",
                         [](GX::Log::JSON::object_ostream&) {});
  }
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       "No valid location provided, finished deciding which are neighbor tiles and what's left over.",
                       [&](GX::Log::JSON::object_ostream& r) {
                         r.write("remainingTilesToSearch", remaining, "location", location);
                       });
  return {std::vector<TileId>{}, remaining, std::vector<TileId>{}};
}

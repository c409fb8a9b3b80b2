// GXTileAgeing: the tiles manager's housekeeping of tile data: tiles age out
// of their sets by access age, data age, corruption and count (one least
// recently used tile per pass while a set holds more than its maximum), the
// download list loses requests older than "MaxTileAge" and far elevation
// tiles, a tile's data is deleted (its file, or a Wi-Fi tile's database
// rows), and location services off or a client reset clear every set with
// its files and rows.
//
// Threading: the manager's silo, under the manager's mutex, then the Wi-Fi
// database mutex.
//
//   GXTileAgeing ageing(manager);   // in the manager's silo
//   ageing.onCleanupAgedTiles();    // every "CleanupInterval"
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXTileFile;
class GXTilesManagerService;
class GXTilesSet;

class GXTileAgeing {
 public:
  explicit GXTileAgeing(GXTilesManagerService& manager);
  GXTileAgeing(const GXTileAgeing&) = delete;
  GXTileAgeing& operator=(const GXTileAgeing&) = delete;

  // The periodic cleanup: ages sets, list and caches, refreshes expired
  // tiles, then runs the schedule (posted to the silo).
  void onCleanupAgedTiles();
  void deleteAgedTiles(double now);
  void deleteAgedTilesForTilesSet(GXTilesSet& set, double now);
  // One pass; true when it deleted or evicted a tile.
  bool agedTileDeleter(GXTilesSet& set, double now);
  void deleteAgedDownloadItems(std::map<TileId, std::unique_ptr<GXTileFile>>& list, double now);
  void removeTileData(GXTileFile& tile);

  void clearLocationInformation(bool isDeleteTiles, bool isSync);
  void onClientNotification(int32_t notification, const GXClientManager_Type::NotificationData& data);

 private:
  GXTilesManagerService& fManager;
};

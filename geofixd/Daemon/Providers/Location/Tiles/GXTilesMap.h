// GXTilesMap: the tiles of one tile set. Owns the set's tile files by tile
// id, the ids whose files stay unprotected while the device is locked (each
// also a key of the tiles), and the three lists of tile operations the watch
// tile sync received before the tile files were indexed (replayed at the
// unlock).
//
// A plain container: no lock of its own (the tiles manager's mutex guards
// it); changes are logged in the category "TILES". Naming an id the map does
// not hold to the unprotected list is refused with a logic error and leaves
// the map unchanged; reading a pending time that is absent throws
// std::out_of_range (test with the has-operation first).
//
//   GXTilesMap map;
//   map.slot(id) = std::make_unique<GXWifiTile>(...);  // a Wi-Fi id is also unprotected
//   map.erase(id);
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXTilesMap {
 public:
  using Tiles = std::map<TileId, std::unique_ptr<GXTileFile>>;
  using iterator = Tiles::iterator;

  GXTilesMap();
  ~GXTilesMap();
  GXTilesMap(const GXTilesMap&) = delete;
  GXTilesMap& operator=(const GXTilesMap&) = delete;

  bool contains(const TileId& tileId) const { return tiles.count(tileId) != 0; }
  GXTileFile* get(const TileId& tileId) const;
  iterator begin() { return tiles.begin(); }
  iterator end() { return tiles.end(); }
  size_t size() const { return tiles.size(); }
  // The owning slot of the id, made empty when absent.
  std::unique_ptr<GXTileFile>& slot(const TileId& tileId);
  iterator erase(iterator position);
  void erase(const TileId& tileId);
  // Empties the tiles and the unprotected list; the pending lists stay.
  void clear();

  void unprotectedAdd(const TileId& tileId);
  void unprotectedErase(const TileId& tileId);
  std::set<TileId> getUnprotected() const { return unprotected; }
  size_t unprotectedSize() const { return unprotected.size(); }
  void unprotectedClear() { unprotected.clear(); }

  void setPendingAdds(const TileId& tileId, double time) { pendingAdds[tileId] = time; }
  double getPendingAdds(const TileId& tileId) const { return pendingTime(pendingAdds, tileId); }
  bool hasPendingAdds(const TileId& tileId) const { return pendingAdds.count(tileId) != 0; }
  void erasePendingAdds(const TileId& tileId) { pendingAdds.erase(tileId); }
  std::set<TileId> getPendingAddsIds() const { return pendingIds(pendingAdds); }
  size_t getPendingAddsCount() const { return pendingAdds.size(); }

  void setPendingUpdates(const TileId& tileId, double time) { pendingUpdates[tileId] = time; }
  double getPendingUpdates(const TileId& tileId) const { return pendingTime(pendingUpdates, tileId); }
  bool hasPendingUpdates(const TileId& tileId) const { return pendingUpdates.count(tileId) != 0; }
  void erasePendingUpdates(const TileId& tileId) { pendingUpdates.erase(tileId); }
  std::set<TileId> getPendingUpdatesIds() const { return pendingIds(pendingUpdates); }
  size_t getPendingUpdatesCount() const { return pendingUpdates.size(); }

  void setPendingDeletes(const TileId& tileId, double time) { pendingDeletes[tileId] = time; }
  double getPendingDeletes(const TileId& tileId) const { return pendingTime(pendingDeletes, tileId); }
  bool hasPendingDeletes(const TileId& tileId) const { return pendingDeletes.count(tileId) != 0; }
  void erasePendingDeletes(const TileId& tileId) { pendingDeletes.erase(tileId); }
  std::set<TileId> getPendingDeletesIds() const { return pendingIds(pendingDeletes); }
  size_t getPendingDeletesCount() const { return pendingDeletes.size(); }

  void lockedTileSyncClearAll();

 private:
  using Pending = std::map<TileId, double>;
  static double pendingTime(const Pending& pending, const TileId& tileId);
  static std::set<TileId> pendingIds(const Pending& pending);
  // Refuses (record and logic error) an id the map does not hold.
  void requireTile(const TileId& tileId, int line) const;

  Tiles tiles;
  std::set<TileId> unprotected;
  Pending pendingDeletes;
  Pending pendingUpdates;
  Pending pendingAdds;
};

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesMap.h"

#include <stdexcept>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kNotInMap = "TileId doesn't not exist in tiles map.";

void statusRecord(const char* function, const char* message, const TileId& tileId) {
  GX::Log::writeRecord("TILES", kGXLogStatus, function, 0, message,
                       [&](GX::Log::JSON::object_ostream& record) { record.write("tileId", tileId); });
}

}  // namespace

GXTilesMap::GXTilesMap() = default;
GXTilesMap::~GXTilesMap() = default;

GXTileFile* GXTilesMap::get(const TileId& tileId) const {
  const auto it = tiles.find(tileId);
  return it == tiles.end() ? nullptr : it->second.get();
}

std::unique_ptr<GXTileFile>& GXTilesMap::slot(const TileId& tileId) {
  std::unique_ptr<GXTileFile>& entry = tiles[tileId];
  // Wi-Fi tiles are unprotected until the protection pass says otherwise.
  if (tileId.isWifi()) unprotected.insert(tileId);
  return entry;
}

GXTilesMap::iterator GXTilesMap::erase(iterator position) {
  const TileId tileId = position->first;
  unprotectedErase(tileId);
  statusRecord(__PRETTY_FUNCTION__, "Erasing tileId from tiles maps.", tileId);
  return tiles.erase(position);
}

void GXTilesMap::erase(const TileId& tileId) {
  unprotectedErase(tileId);
  statusRecord(__PRETTY_FUNCTION__, "Erasing tileId from tiles map.", tileId);
  tiles.erase(tileId);
}

void GXTilesMap::clear() {
  unprotected.clear();
  tiles.clear();
}

void GXTilesMap::requireTile(const TileId& tileId, int line) const {
  if (contains(tileId)) return;
  GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, kNotInMap,
                       [&](GX::Log::JSON::object_ostream& record) {
                         record.write("file", __FILE__, "line", line, "tileId", tileId);
                       });
  throw std::logic_error(kNotInMap);
}

void GXTilesMap::unprotectedAdd(const TileId& tileId) {
  requireTile(tileId, 76);
  unprotected.insert(tileId);
}

void GXTilesMap::unprotectedErase(const TileId& tileId) {
  requireTile(tileId, 64);
  const auto it = unprotected.find(tileId);
  if (it == unprotected.end()) return;
  statusRecord(__PRETTY_FUNCTION__, "Removing tileId from unprotected map.", tileId);
  unprotected.erase(it);
}

void GXTilesMap::lockedTileSyncClearAll() {
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Erasing all locked tile sync maps.",
                       [](GX::Log::JSON::object_ostream&) {});
  pendingAdds.clear();
  pendingDeletes.clear();
  pendingUpdates.clear();
}

double GXTilesMap::pendingTime(const Pending& pending, const TileId& tileId) {
  const auto it = pending.find(tileId);
  if (it == pending.end()) throw std::out_of_range("map::at:  key not found");
  return it->second;
}

std::set<TileId> GXTilesMap::pendingIds(const Pending& pending) {
  std::set<TileId> ids;
  for (const auto& [id, time] : pending) ids.insert(ids.end(), id);
  return ids;
}

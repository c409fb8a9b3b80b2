// GXTilesManagerProtocol: what other services send to the vended
// "GXTilesManager" (its adapter answers it). For now one one-way request:
// download the tile of a type that covers a coordinate, with its neighbours
// (the all-ones key means none); and one synchronous question: the location
// the cell tiles hold for a cell (cell level, else an area), searched with a
// fresh search context; and the tile counters of the
// network-queries metric; and a block run with the manager in its silo
// (GXTilesManagerService::doSync). A caller reaches it only when the vendor
// has the service (found stays false otherwise).
#pragma once

#include <cstdint>
#include <functional>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXDaemonStats_Type.h"

class GXTilesManagerService;

class GXTilesManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  static constexpr const char* kServiceName = "GXTilesManager";

  virtual void requestTileDownloadByType(uint32_t tileType, double latitude, double longitude, uint64_t secKey,
                                         GXTileFileDownloadDetails details) = 0;

  struct CellLocation {
    bool found = false;
    GXTypeLocation location;
  };
  // GXTilesManager::getLocationByCell of `cell` near `reference`, in the
  // manager's silo.
  virtual CellLocation syncgetLocationByCell(GXCell cell, GXTypeLocation reference) = 0;
  // GXTilesManager::getTileStats: the tile counters, which start again.
  virtual GXDaemonStats_Type::LocationNetworkQueries syncgetTileStats() = 0;
  // Runs `block` with the manager (null without one); true once it ran.
  using Block = std::function<void(GXTilesManagerService*)>;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

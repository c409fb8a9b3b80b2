// GXTilesManagerAdapter: the service class the vendor creates for
// "GXTilesManager". Its silo is the GXDispatchSilo "GXTilesManagerSilo",
// made once; beginService makes the process's one GXTilesManagerService and
// attaches it and lends the metrics its tile counters, endService takes
// them back and shuts it down. Without a manager every request
// logs "No tilesmanager" and does nothing (a cell question finds nothing).
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"

class GXTilesManagerService;

class GXTilesManagerAdapter : public GXNotifierServiceAdapter, public virtual GXTilesManagerProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXTilesManagerService* adaptee() const;

  void requestTileDownloadByType(uint32_t tileType, double latitude, double longitude, uint64_t secKey,
                                 GXTileFileDownloadDetails details) override;
  CellLocation syncgetLocationByCell(GXCell cell, GXTypeLocation reference) override;
  GXDaemonStats_Type::LocationNetworkQueries syncgetTileStats() override;
  bool syncgetDoSync(Block block) override;
};

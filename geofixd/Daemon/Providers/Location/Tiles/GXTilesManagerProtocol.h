// GXTilesManagerProtocol: what other services send to the vended
// "GXTilesManager" (its adapter answers it). For now one one-way request:
// download the tile of a type that covers a coordinate, with its neighbours.
// The all-ones key means none.
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

class GXTilesManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  static constexpr const char* kServiceName = "GXTilesManager";

  virtual void requestTileDownloadByType(uint32_t tileType, double latitude, double longitude, uint64_t secKey,
                                         GXTileFileDownloadDetails details) = 0;
  static const GXIntersiloProtocol& protocol();
};

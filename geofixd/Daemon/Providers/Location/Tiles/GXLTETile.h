// GXLTETile: the LTE cell location tile (tile type "lte"), entries keyed as
// GXTilesManager_Type::KeyLatLonEntry_LTE; the search is the template's.
//
//   GXLTETile tile(&policy);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXKeyLatLonTileTemplate.h"

class GXLTETile : public GXKeyLatLonTileTemplate<GXTilesManager_Type::KeyLatLonIndexEntry_LTE,
                                                   GXTilesManager_Type::KeyLatLonEntry_LTE> {
 public:
  explicit GXLTETile(GXTileDownloadPolicy* downloadPolicy);
};

// GXCDMATile: the CDMA cell location tile (tile type "cdma"), entries keyed as
// GXTilesManager_Type::KeyLatLonEntry_CDMA; the search is the template's.
//
//   GXCDMATile tile(&policy);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXKeyLatLonTileTemplate.h"

class GXCDMATile : public GXKeyLatLonTileTemplate<GXTilesManager_Type::KeyLatLonIndexEntry_CDMA,
                                                   GXTilesManager_Type::KeyLatLonEntry_CDMA> {
 public:
  explicit GXCDMATile(GXTileDownloadPolicy* downloadPolicy);
};

// GXGSMTile: the GSM cell location tile (tile type "gsm"), entries keyed as
// GXTilesManager_Type::KeyLatLonEntry_GSM; the search is the template's.
//
//   GXGSMTile tile(&policy);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXKeyLatLonTileTemplate.h"

class GXGSMTile : public GXKeyLatLonTileTemplate<GXTilesManager_Type::KeyLatLonIndexEntry_GSM,
                                                   GXTilesManager_Type::KeyLatLonEntry_GSM> {
 public:
  explicit GXGSMTile(GXTileDownloadPolicy* downloadPolicy);
};

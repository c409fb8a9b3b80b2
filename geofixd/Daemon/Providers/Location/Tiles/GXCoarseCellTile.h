// GXCoarseCellTile: the coarse cell tiles (types 5 "coarse-gsm", 6
// "coarse-cdma", 7 "coarse-lte", given to the constructor): one entry per
// location area of an operator, keyed {mcc, mnc, lac}; versions from 310.
//
//   GXCoarseCellTile tile(GXTilesManager_Type::kTileTypeCoarseLte, &policy);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXKeyLatLonTileTemplate.h"

class GXCoarseCellTile : public GXKeyLatLonTileTemplate<GXTilesManager_Type::KeyLatLonIndexEntry_CoarseCell,
                                                        GXTilesManager_Type::KeyLatLonEntry_CoarseCell> {
 public:
  GXCoarseCellTile(uint32_t tileType, GXTileDownloadPolicy* downloadPolicy);
  int32_t getMinVersion() const override { return 310; }
};

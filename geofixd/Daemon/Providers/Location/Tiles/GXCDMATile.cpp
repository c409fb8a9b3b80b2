#include "geofixd/Daemon/Providers/Location/Tiles/GXCDMATile.h"

GXCDMATile::GXCDMATile(GXTileDownloadPolicy* downloadPolicy)
    : GXKeyLatLonTileTemplate(GXTilesManager_Type::kTileTypeCdma, GXCellTileMutex(), downloadPolicy) {}

/*
 * Binds the key search template to GSM records under GXCellTileMutex.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"

GXGSMTile::GXGSMTile(GXTileDownloadPolicy* downloadPolicy)
    : GXKeyLatLonTileTemplate(GXTilesManager_Type::kTileTypeGsm, GXCellTileMutex(), downloadPolicy) {}

/*
 * Fixes the shared key search to LTE records and the cell tiles' common mutex.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXLTETile.h"

GXLTETile::GXLTETile(GXTileDownloadPolicy* downloadPolicy)
    : GXKeyLatLonTileTemplate(GXTilesManager_Type::kTileTypeLte, GXCellTileMutex(), downloadPolicy) {}

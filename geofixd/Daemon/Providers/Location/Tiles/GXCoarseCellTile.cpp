#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"

GXCoarseCellTile::GXCoarseCellTile(uint32_t tileType, GXTileDownloadPolicy* downloadPolicy)
    : GXKeyLatLonTileTemplate(tileType, GXCoarseCellTileMutex(), downloadPolicy) {}

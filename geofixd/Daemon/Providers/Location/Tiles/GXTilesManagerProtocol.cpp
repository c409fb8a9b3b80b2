/*
 * Describes, once on first use, the operations a proxy may send to the tiles manager, added to
 * those of the notifier protocol; the description stays allocated for the life of the process.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"

const GXIntersiloProtocol& GXTilesManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXTilesManagerProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXTilesManagerProtocol, requestTileDownloadByType)
          .GX_INTERSILO_OP(GXTilesManagerProtocol, syncgetLocationByCell)
          .GX_INTERSILO_OP(GXTilesManagerProtocol, syncgetTileStats)
          .GX_INTERSILO_OP(GXTilesManagerProtocol, syncgetDoSync)
          .build());
  return p;
}

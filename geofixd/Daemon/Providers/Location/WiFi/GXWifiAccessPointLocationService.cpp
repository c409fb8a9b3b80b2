#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

GXWifiAccessPointLocationService::GXWifiAccessPointLocationService(GXDistanceCalc* distanceCalc,
                                                                   GXWifiTileHeaderDatabase* tileHeaders,
                                                                   GXWifiTileRepository* tileRepository)
    : fDistanceCalc(distanceCalc), fTileHeaders(tileHeaders), fTileRepository(tileRepository) {}

int GXWifiAccessPointLocationService::countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate&) {
  return 0;
}

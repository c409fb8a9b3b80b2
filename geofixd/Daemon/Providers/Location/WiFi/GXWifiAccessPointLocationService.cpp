#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"

#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"

namespace {

GXWifiTileHeaderDatabase::time_point at(double seconds) {
  return GXWifiTileHeaderDatabase::time_point(gx::chrono::ZFAbsoluteTimeClock::duration(seconds));
}

}  // namespace

GXWifiAccessPointLocationService::GXWifiAccessPointLocationService(GXDistanceCalc* distanceCalc,
                                                                   GXWifiTileHeaderDatabase* tileHeaders,
                                                                   GXWifiTileRepository* tileRepository)
    : fDistanceCalc(distanceCalc), fTileHeaders(tileHeaders), fTileRepository(tileRepository) {}

int GXWifiAccessPointLocationService::countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate&) {
  return 0;
}

BasicMutex& GXWifiAccessPointLocationService::getDatabaseMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXWifiDatabase-Mutex", true, true);
  return mutex;
}

std::vector<GXWifiTileHeaderEntry> GXWifiAccessPointLocationService::getAllTileHeaders() {
  GXMutexGuard guard(getDatabaseMutex());
  return fTileHeaders != nullptr ? fTileHeaders->selectAll() : std::vector<GXWifiTileHeaderEntry>{};
}

bool GXWifiAccessPointLocationService::updateAccessTimestampForTile(const TileId& tile, double time) {
  GXMutexGuard guard(getDatabaseMutex());
  return fTileHeaders != nullptr && fTileHeaders->updateAccessTimestampByTileXY(at(time), {tile.tileX, tile.tileY});
}

bool GXWifiAccessPointLocationService::updateTileGenerationTimestampForTile(const TileId& tile, double time) {
  GXMutexGuard guard(getDatabaseMutex());
  return fTileHeaders != nullptr &&
         fTileHeaders->updateGenerationTimestampByTileXY(at(time), {tile.tileX, tile.tileY});
}

bool GXWifiAccessPointLocationService::updateAccessTimestampIfNecessary(const TileId& tile, double now,
                                                                        double minimumInterval) {
  GXMutexGuard guard(getDatabaseMutex());
  if (fTileHeaders == nullptr) return false;
  const auto stored = fTileHeaders->selectAccessTimestampByTileXY({tile.tileX, tile.tileY});
  if (stored && now - stored->time_since_epoch().count() < minimumInterval) return false;
  return fTileHeaders->updateAccessTimestampByTileXY(at(now), {tile.tileX, tile.tileY});
}

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesLocationRelevancy.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXCommonTime.h"

using namespace GXTilesManager_Type;
using JsonRecord = GX::Log::JSON::object_ostream;

namespace {

constexpr const char* kCat = "Generic";

double nowSeconds() { return GXCommonGetCurrentReferenceTime(); }

// A check is due once `interval` has passed since `last`, or at once when the
// clock was set back before it (else no check until the clock caught up).
bool isDue(double now, double last, double interval) { return now < last || now - last >= interval; }

}  // namespace

void GXTilesLocationRelevancy::onLocationNotification(int32_t notification,
                                                      const GXLocationProvider_Type::NotificationData& data) {
  GXMutexGuard guard(fManager.fMutex);
  const bool leech = notification == GXLocationProvider_Type::kNotificationLocationLeech;
  if (!fManager.fIndexedAvailableFiles) {
    GXLOG(kCat, kGXLogStatus,
          "TILE: onLocationNotification, index is not available until first unlock, fDataProtectionEnabled, %d\n",
          fManager.fDataProtectionEnabled);
    if (leech) fManager.fLastLocation = data.location;
    return;
  }
  if (!leech) {
    GXLOG(kCat, kGXLogStatus, "TILE: onLocationNotification, unknown notificaiton, %d, %s\n", notification,
          GXLocationProvider_Type::toString(static_cast<GXLocationProvider_Type::Notification>(notification)));
    return;
  }
  const double now = nowSeconds();
  const GXClientLocation& fix = data.location;
  const double lastAccuracy = fManager.fLastLocation.horizontalAccuracy;
  const bool isForceLocationCheck = lastAccuracy > fix.horizontalAccuracy && lastAccuracy > kForceCheckAccuracy;
  GXLOG(kCat, kGXLogStatus,
        "TILE: onLocationNotification, fLastLocationCheckForDownloadTimestamp, %.1lf, isForceLocationCheck, %d, "
        "fLastLocationCheckForProtectionTimestamp, %.1f, leech location, %s\n",
        fLastLocationCheckForDownloadTimestamp, isForceLocationCheck, fLastLocationCheckForProtectionTimestamp,
        GXTypeLocationDescription(fix).c_str());
  fManager.fLastLocation = fix;
  const GXClientLocation& last = fManager.fLastLocation;
  if ((isDue(now, fLastLocationCheckForDownloadTimestamp, kDownloadCheckInterval) || isForceLocationCheck) &&
      last.horizontalAccuracy >= 0 && last.horizontalAccuracy <= kMaxDownloadCheckAccuracy) {
    predownloadTilesForLocation(last, now);
    if (checkDownloadSchedule) checkDownloadSchedule(now);
    updateTileLocationRelevancy(last);
    fLastLocationCheckForDownloadTimestamp = now;
  }
  if (fManager.fDataProtectionEnabled &&
      (isDue(now, fLastLocationCheckForProtectionTimestamp, kProtectionCheckInterval) || isForceLocationCheck)) {
    fManager.fLastLocation = fix;
    if (updateProtectionClass) updateProtectionClass("onLocationNotification", fManager.fLastLocation, false);
    fLastLocationCheckForProtectionTimestamp = now;
  }
}

void GXTilesLocationRelevancy::predownloadTilesForLocation(const GXClientLocation& location, double now) {
  fManager.traverseAllTilesSets("predownloadTilesForLocation", [&](GXTilesSet& set) {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Predownloading tiles.", [&](JsonRecord& r) {
      r.write("tileSet", set.name, "numberOfCircles", set.numNeighbors);
    });
    if (set.numNeighbors < 0) return;
    GXTileFileDownloadDetails details;
    details.cellIfCurrent = false;
    details.cellIfNotCurrent = false;
    details.redownload = false;
    details.timeout = -1;
    details.numNeighbors = set.numNeighbors;
    details.timestamp = now;
    details.decompress = true;
    fManager.requestDownload(set.type, location.coordinate.latitude, location.coordinate.longitude, TileId::kNoKey,
                             std::string(), details, now);
  });
}

void GXTilesLocationRelevancy::updateTileLocationRelevancy(const GXClientLocation& location) {
  if (!(location.horizontalAccuracy > 0.0)) {
    // Not fatal: the fix is still looked at below.
    GXASSERT_REPORT_AT(__FILE__, __LINE__, "location.horizontalAccuracy > 0.0");
  }
  const double now = nowSeconds();
  const bool protection = fManager.fDataProtectionEnabled;
  fManager.traverseAllTilesSets("updateTileLocationRelevancy", [&](GXTilesSet& set) {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    if (!set.isActive) {
      GXLOG(kCat, kGXLogStatus, "TILE: tiles, %s, not active\n", set.name.c_str());
      return;
    }
    if (location.horizontalAccuracy < 0) {
      GXLOG(kCat, kGXLogStatus, "TILE: location not relevant\n");
      return;
    }
    if (set.type != kTileTypeWifi) {
      TileId id(set.type);
      GXTileFileUtility::initTileIdWithLatitudeAndLongitude(id, location.coordinate.latitude,
                                                            location.coordinate.longitude, set.deltaLat, set.deltaLon,
                                                            TileId::kNoKey);
      if (!id.isValid()) {
        GXLOG_ERROR("Invalid tile id!\n");
        return;
      }
      GXTileFile* tile = set.tiles.get(id);
      if (!tile || !tile->isAccessible(protection)) return;
      bool updated = false;
      fManager.fLogic.touchTile(*tile, updated, now);
      if (updated && fManager.fIsWatchTileSyncEnabled)
        fManager.fWatchSync->doUpdateTileSync(4, tile->getLocalFilePath() + ".plist", *tile);
      GXLOG(kCat, kGXLogStatus, "TILE: updating mtime, type, %d, tileid, %s\n", set.type, id.toString().c_str());
      return;
    }
    const auto renewed = fManager.fWifiAccessPointLocationService.updateNeighborTilesAccessTimestampsIfNecessary(
        location, GXWifiAccessPointLocationService::time_point(GXWifiAccessPointLocationService::time_point::duration(now)),
        kRelevancyAge);
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Updating neighbor tiles access timestamps if necessary.", [&](JsonRecord& r) {
                           r.write("neighborTiles", renewed, "timestamp", GX::Log::JSON::reference_time{now},
                                   "location", location);
                         });
    if (!fManager.fIsWatchTileSyncEnabled) return;
    for (const GXWifiTileHeaderEntry& header : renewed) {
      const TileId id = header.getTileId();
      GXTileFile* tile = set.tiles.get(id);
      if (!tile) {
        GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Tile in database is missing in tiles set.",
                             [&](JsonRecord& r) { r.write("tileHeader", header); });
        continue;
      }
      GXLOG(kCat, kGXLogStatus, "GtsTouch, relevancy, llsw, %.2lf, %.2lf\n", id.getSouthwestLatitude(),
            id.getSouthwestLongitude());
      fManager.fWatchSync->doUpdateTileSync(5, tile->getLocalFilePath() + ".plist", *tile);
      GXLOG(kCat, kGXLogStatus, "TILE: updating mtime, type, %d, tileid, %s\n", 0, id.toString().c_str());
    }
  });
}

void GXTilesLocationRelevancy::onStatusNotification(int32_t notification,
                                                    const GXDaemonStatus_Type::NotificationData& data) {
  GXMutexGuard guard(fManager.fMutex);
  if (notification != GXDaemonStatus_Type::kNotificationReachability) {
    GXLOG_ERROR("TILE: onStatusNotification, unknown notification, %d\n", notification);
    return;
  }
  GXLOG(kCat, kGXLogStatus, "TILE: onStatusNotification, kNotificationReachability, from, %d, to, %d\n",
        data.reachabilityChange.previous, data.reachabilityChange.current);
  fManager.fReachability = static_cast<uint32_t>(data.reachabilityChange.current);
  if (data.reachabilityChange.current > 0 && checkDownloadSchedule) checkDownloadSchedule(nowSeconds());
}

void GXTilesLocationRelevancy::storeFrontDidChange() {
  GXMutexGuard guard(fManager.fMutex);
  GXTilesSet& app = fManager.getTilesSet(kTileTypeApp);
  app.serverUrl = fManager.composeFullAppTilesServerUrl();
  fManager.removeAllTiles(true, kTileTypeApp);
  GXLOG(kCat, kGXLogStatus, "TILE: onStoreFrontDidChangeNotification, new fServerUrl, %s\n", app.serverUrl.c_str());
}

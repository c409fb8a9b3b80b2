#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadScheduler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileAgeing.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kCat = "Generic";
constexpr double kMaxCurrentTileAccuracy = 3000;

GXDaemonStatus_Type::Reachability asReachability(uint32_t reachability) {
  return static_cast<GXDaemonStatus_Type::Reachability>(reachability);
}

}  // namespace

GXTileDownloadScheduler::DownloadState::DownloadState(const char* slotName) : name(slotName) {}
GXTileDownloadScheduler::DownloadState::~DownloadState() = default;

GXTileDownloadScheduler::GXTileDownloadScheduler(GXTilesManagerService& manager) : fManager(manager) {}

GXTileDownloadScheduler::~GXTileDownloadScheduler() { deleteDownloads(); }

void GXTileDownloadScheduler::createDownloads() {
  const std::shared_ptr<GXSilo>& silo = fManager.fSilo;
  fSmallDownload.download = std::make_unique<GXFileDownloadHttp>(silo, &_tileDownloadCompleted, this, true);
  fSmallDownload.download->isAllowCellular = true;
  fLargeDownload.download = std::make_unique<GXFileDownloadHttp>(silo, &_tileDownloadCompleted, this, true);
  fLargeDownload.download->isAllowCellular = false;
}

void GXTileDownloadScheduler::deleteDownloads() {
  for (DownloadState* slot : {&fLargeDownload, &fSmallDownload}) {
    if (slot->download) slot->download->cancel();
    slot->download.reset();
    slot->isInUse = false;
  }
}

void GXTileDownloadScheduler::postCheckDownloadSchedule(double now) {
  auto alive = fManager.fWeak.weak();
  fManager.fSilo->async([this, alive, now] {
    if (alive.get()) checkDownloadSchedule(now);
  });
}

uint32_t GXTileDownloadScheduler::getNumOfActiveDownloads() const {
  uint32_t total = 0;
  for (const auto& [id, tile] : fManager.fTilesToDownload) {
    if (!tile || tile->fDownloadRequest == nullptr) continue;
    ++total;
    GXLOG(kCat, kGXLogStatus, "TILE: getNumOfActiveDownloads, tile, %s, is being downloaded, %d, total, %d, download, %p\n",
          id.toString().c_str(), 1, total, static_cast<void*>(tile->fDownloadRequest));
  }
  return total;
}

bool GXTileDownloadScheduler::isCurrentTile(const GXTileFile& tile, double now) const {
  const GXTilesSet* set = GXTilesSet::getTilesSet(tile.getTileId().tileType);
  if (set == nullptr) return false;
  const GXClientLocation& location = fManager.fLastLocation;
  const double latSpan = set->deltaLat;
  const double lonSpan = set->deltaLon;
  const double margin = std::min(std::max(latSpan / 20, lonSpan / 20), 0.01);
  const double dLat = location.coordinate.latitude - tile.getTileId().getSouthwestLatitude();
  // Taken the short way round: a fix at 180 lies in the tile east of the
  // meridian (the grid files +180 under -180), one just west of it in that
  // tile's margin.
  const double west = tile.getTileId().getSouthwestLongitude();
  const double dLon = GXDistanceCalc::longitudeNear(location.coordinate.longitude, west + lonSpan / 2) - west;
  const bool insideLat = -margin <= dLat && dLat <= latSpan + margin;
  const bool insideLon = -margin <= dLon && dLon <= lonSpan + margin;
  const bool known = location.horizontalAccuracy > 0 && now - location.timestamp < set->encryptionGracePeriod;
  const bool current = known && insideLat && insideLon && location.horizontalAccuracy <= kMaxCurrentTileAccuracy;
  GXLOG(kCat, kGXLogStatus,
        "TILE: checkDownloadSchedule, degreesFromCornerLat, %.8lf, degreesFromCornerLon, %.8lf, inside, %d, %d, "
        "isCurrentTile, %d, %d, isCurrentLocationKnown, %d, %s\n",
        dLat, dLon, insideLat, insideLon, current, set->downloadCurrentTileOverCell, known,
        tile.getTileId().toString().c_str());
  return current;
}

void GXTileDownloadScheduler::checkDownloadSchedule(double now) {
  GXITilesManagerExternal& external = *fManager.fExternal;
  const bool isBroad = external.isBroadConnection();
  const bool wifiPower = external.isWifiPowered();
  GXMutexGuard guard(fManager.fMutex);
  const uint32_t reachability = fManager.fReachability;
  if (!external.areLocationServicesEnabled()) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, location services disabled - no tile downloads\n");
    return;
  }
  if (!fManager.fIndexedAvailableFiles) {
    GXLOG(kCat, kGXLogStatus,
          "TILE: checkDownloadSchedule, index is not available until first unlock, fDataProtectionEnabled, %d\n",
          fManager.fDataProtectionEnabled);
    return;
  }
  if (fManager.fDataProtectionEnabled && fManager.fDefaultDisableTilesWhileLocked) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, no tiles while locked\n");
    return;
  }
  if (static_cast<int32_t>(reachability) <= 0) {
    GXLOG(kCat, kGXLogStatus,
          "TILE: checkDownloadSchedule, no data connectivity, avoiding downloads, reachability, %d\n", reachability);
    return;
  }
  if (reachability == 1 && !isBroad) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, no download on none broadband cellular connections\n");
    return;
  }
  uint32_t active = getNumOfActiveDownloads();
  GXLOG(kCat, kGXLogStatus,
        "TILE: checkDownloadSchedule, checking, numOfActiveDownloads, %u, small, %d, large, %d, realtime, %d, "
        "wifiPower, %d\n",
        active, 1, reachability > 1, 1, wifiPower);
  if (active >= 2) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, numOfActiveDownloads, %d, not scheduling more\n", active);
    return;
  }
  if (fSmallDownload.isInUse && fLargeDownload.isInUse) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, both download requests are already in use\n");
    return;
  }
  if (!fSmallDownload.download || !fLargeDownload.download) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, no download request to work with (shutdown?!)\n");
    return;
  }
  const GXClientLocation& last = fManager.fLastLocation;
  GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, isLocationValid, %d, isDeviceLocked, %d\n",
        last.horizontalAccuracy > 0, fManager.fDataProtectionEnabled);
  GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, lastLocation, %s\n", GXTypeLocationDescription(last).c_str());

  for (auto& [id, tile] : fManager.fTilesToDownload) {
    if (fSmallDownload.isInUse && fLargeDownload.isInUse) break;
    if (!tile) continue;
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    if (!tile->shouldBeDownloaded(reachability > 1, now)) {
      if (tile->existsOnServer())
        GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, isShouldDownload is not true, exists on server, %d\n",
              1);
      continue;
    }
    const bool current = isCurrentTile(*tile, now);
    if (tile->fDownloadRequest != nullptr) continue;
    if (id.isWifi() && !wifiPower) continue;
    if (active >= 2) break;
    GXTilesSet& set = fManager.getTilesSet(id.tileType);
    const GXTileFileDownloadDetails& details = tile->downloadDetails;
    const char* rule = nullptr;
    bool allowCellular = false;
    DownloadState* slot = nullptr;
    if (current && details.cellIfCurrent) {
      rule = "isCurrent, isAllowCellularIfCurrent,  IsOkToDownloadRealtime";
      allowCellular = true;
      slot = &fSmallDownload;
    } else if (current && set.downloadCurrentTileOverCell) {
      rule = "isCurrent, fDownloadCurrentTileOverCell, IsOkToDownloadRealtime";
      allowCellular = true;
      slot = &fSmallDownload;
    } else if (current && reachability == 2) {
      rule = "isCurrent, IsOkToDownloadLarge";
      slot = &fLargeDownload;
    } else if (!current && details.cellIfNotCurrent) {
      rule = "isAllowCellularIfNotCurrent, IsOkToDownloadRealtime";
      allowCellular = true;
      slot = &fSmallDownload;
    } else if (!current && reachability == 2) {
      rule = "IsOkToDownloadLarge";
      slot = &fLargeDownload;
    }
    if (rule != nullptr)
      GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, rule, %s, %s\n", rule, id.toString().c_str());
    GXLOG(kCat, kGXLogStatus,
          "TILE: checkDownloadSchedule, isShouldDownload, %d, isAllowDownload, %d, isCurrentTile, %d, "
          "isAllowCellular, %d, check, %s, details, %s\n",
          1, slot != nullptr, current, allowCellular, rule != nullptr ? rule : "none",
          details.toString(now).c_str());
    if (slot == nullptr || slot->isInUse) continue;
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, chose, downloadState, %s\n", slot->name);
    slot->download->isAllowCellular = allowCellular;
    slot->download->request().fNeedsPowerAssertion = true;
    if (!tile->startDownloading(fManager.fDefaultDownloadTimeout, set.serverUrl, slot->download.get())) {
      // Not attached: a failed start leaves the tile waiting, and no empty
      // temporary file (the download opens it before it sets the request up).
      tile->fDownloadRequest = nullptr;
      tile->deleteTempFile();
      continue;
    }
    slot->isInUse = true;
    ++slot->starts;
    slot->startTime = now;
    ++active;
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, started downloading, numOfActiveDownloads, %d, tile, %s\n",
          active, id.toString().c_str());
    GXMutexGuard statistics(set.bytes);
    ++set.bytes.requestsSent;
    set.bytes.log("startDownloading", asReachability(reachability));
    if (GXPowerEventLogIsEnabled()) {
      GXNameValuePair event;
      event.set("getTile", tile->getLocalFilename());
      event.set("protection", fManager.fDataProtectionEnabled);
      event.set("isCurrentTile", current);
      event.set("isAllowCellular", allowCellular);
      GXPowerEventLogRegisteredEvent(event, "geofixd");
    }
  }
  GXLOG(kCat, kGXLogStatus,
        "TILE: checkDownloadSchedule, numOfActiveDownloads, %d, tilesToDownload, %lu, small, %d, large, %d\n", active,
        static_cast<unsigned long>(fManager.fTilesToDownload.size()), fSmallDownload.isInUse, fLargeDownload.isInUse);
  if (!fSmallDownload.isInUse && !fLargeDownload.isInUse) {
    GXLOG(kCat, kGXLogStatus, "TILE: checkDownloadSchedule, kNotificationNoActiveDownloads\n");
    fManager.notifyClientsWithData(kNotificationNoActiveDownloads, NotificationData{}, false, -1, false);
  }
}

GXTileFile* GXTileDownloadScheduler::findDownloadListEntry(const GXFileDownload* download, bool& hasEntry) const {
  hasEntry = false;
  for (const auto& [id, tile] : fManager.fTilesToDownload) {
    if (tile && tile->fDownloadRequest == download) {
      hasEntry = true;
      return tile.get();
    }
  }
  return nullptr;
}

void GXTileDownloadScheduler::_tileDownloadCompleted(GXFileDownload* download, bool success, void* context) {
  auto* self = static_cast<GXTileDownloadScheduler*>(context);
  GXTilesManagerService& manager = self->fManager;
  GXMutexGuard guard(manager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: _tileDownloadCompleted, success, %d\n", success);
  auto alive = manager.fWeak.weak();
  // The steps find their tile by its download object, which the slot reuses:
  // a list cancelled before they run may have started another tile in it.
  const uint64_t start = self->runningStart(download);
  manager.fSilo->async([self, alive, download, success, start] {
    if (!alive.get()) return;
    GXMutexGuard inner(self->fManager.fMutex);
    GXLOG(kCat, kGXLogStatus, "TILE: _tileDownloadCompleted, success, %d\n", success);
    if (start == 0 || self->runningStart(download) != start) {
      GXLOG(kCat, kGXLogStatus, "TILE: _tileDownloadCompleted, the download was cancelled meanwhile\n");
      return;
    }
    self->tileDownloadCompleted(download, success, GXCommonGetCurrentReferenceTime());
  });
}

uint64_t GXTileDownloadScheduler::runningStart(const GXFileDownload* download) const {
  for (const DownloadState* slot : {&fSmallDownload, &fLargeDownload}) {
    if (download != nullptr && slot->download.get() == download) return slot->isInUse ? slot->starts : 0;
  }
  return 0;
}

void GXTileDownloadScheduler::tileDownloadCompleted(GXFileDownload* download, bool success, double now) {
  GXMutexGuard guard(fManager.fMutex);
  bool hasEntry = false;
  GXTileFile* tile = findDownloadListEntry(download, hasEntry);
  if (tile == nullptr) {
    GXLOG_ERROR("TILE: where did this download request come from?, download, %p\n", static_cast<void*>(download));
    return;
  }
  auto* http = dynamic_cast<GXFileDownloadHttp*>(download);
  const int32_t code = http != nullptr ? http->responseCode() : -1;
  // A 404 is a definite answer, not a network failure.
  if (code == 404 || success)
    fManager.fDownloadPolicy.recordSuccess();
  else
    fManager.fDownloadPolicy.recordFailure(now);
  bool decompressed = false;
  uint32_t fileSize = 0;
  {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    if (success) decompressed = tile->decompress(fileSize);
  }
  GXLOG(kCat, kGXLogStatus,
        "TILE: tileDownloadCompleted, tile, %s, download done, success, %d, httpResponseCode, %d, tileDoesNotExist, %d, "
        "reachability, %d, locked, %d, fileSize, %d\n",
        tile->getTileId().toString().c_str(), decompressed, code, code == 404, fManager.fReachability,
        fManager.fDataProtectionEnabled, fileSize);
  if (decompressed) {
    GXTilesSet& set = fManager.getTilesSet(tile->getTileId().tileType);
    GXMutexGuard statistics(set.bytes);
    GXDebugBytes::add(set.bytes.bytesReceived, fileSize);
    ++set.bytes.responsesReceived;
    set.bytes.log("tileDownloadCompleted", asReachability(fManager.fReachability));
  }
  auto alive = fManager.fWeak.weak();
  const uint64_t start = runningStart(download);
  fManager.fSilo->async([this, alive, download, decompressed, now, start] {
    if (!alive.get()) return;
    if (runningStart(download) != start) {
      GXLOG(kCat, kGXLogStatus, "TILE: tileDecompressionCompleted, the download was cancelled meanwhile\n");
      return;
    }
    tileDecompressionCompleted(download, decompressed, now);
  });
}

void GXTileDownloadScheduler::tileDecompressionCompleted(GXFileDownload* download, bool success, double now) {
  GXMutexGuard guard(fManager.fMutex);
  auto& list = fManager.fTilesToDownload;
  auto entry = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->second && it->second->fDownloadRequest == download) entry = it;
  }
  if (entry == list.end()) {
    GXLOG_ERROR("TILE: tileDecompressionCompleted, no tile for download, %p\n", static_cast<void*>(download));
    return;
  }
  GXTileFile& tile = *entry->second;
  const TileId id = entry->first;
  GXTilesSet& set = fManager.getTilesSet(id.tileType);
  const uint32_t reachability = fManager.fReachability;
  bool placed = false;
  DownloadState* slot = nullptr;
  auto* http = dynamic_cast<GXFileDownloadHttp*>(download);
  const int32_t code = http != nullptr ? http->responseCode() : -1;
  {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    slot = download == fSmallDownload.download.get() ? &fSmallDownload : &fLargeDownload;
    GXASSERT(download == slot->download.get());
    GXLOG(kCat, kGXLogStatus,
          "TILE: tileDecompressionCompleted, tile, %s, decompress done, tileDownloadWasSuccessful, %d, "
          "httpResponseCode, %d, tileDoesNotExist, %d, reachability, %d\n",
          id.toString().c_str(), success, code, code == 404, reachability);
    if (id.isWifi() && fManager.fIsWatchTileSyncEnabled) fManager.fWatchSync->manageSyncCleanState(true, "Download");
    placed = tile.onDownloadCompleted(success, code == 404, now);
    slot->download->cancel();
    slot->isInUse = false;
    GXLOG(kCat, kGXLogStatus,
          "TILE: tileDecompressionCompleted, tile, %s, reachability, %d, isLocked, %d, downloadDuration, %.1lf, "
          "downloadState, %s, progress, s, %d, l, %d\n",
          id.toString().c_str(), reachability, fManager.fDataProtectionEnabled, now - slot->startTime, slot->name,
          fSmallDownload.isInUse, fLargeDownload.isInUse);
    GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "decompressed completed.",
                         [&](GX::Log::JSON::object_ostream& o) { o.write("success", placed, "type", id.tileType); });
  }
  sendNotificationTileWasDownloaded(placed, tile, set);
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("gotTile", tile.getLocalFilename());
    event.set("success", placed);
    event.set("protection", fManager.fDataProtectionEnabled);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  if (!placed) {
    // The tile stays listed; its own retry rules decide when it goes again.
    postCheckDownloadSchedule(now);
    return;
  }
  std::unique_ptr<GXTileFile> downloaded = std::move(entry->second);
  list.erase(entry);
  {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    // The held tile of the same id makes room; its data goes too unless the
    // new tile's save already replaced it.
    auto dropHeld = [&](bool removeData) {
      GXTileFile* old = set.tiles.get(id);
      if (!old) return;
      GXLOG(kCat, kGXLogStatus, "TILE: tileDecompressionCompleted, replacing from, %s\n", old->toString().c_str());
      GXLOG(kCat, kGXLogStatus, "TILE: tileDecompressionCompleted, replacing to, %s\n",
            downloaded->toString().c_str());
      if (!old->getLocalFilename().empty() && old->getLocalFilename() == downloaded->getLocalFilename()) {
        GXLOG_ERROR("TILE: tileDecompressionCompleted, where the file, was it deleted, %s\n", old->toString().c_str());
      } else {
        if (fManager.fIsWatchTileSyncEnabled) {
          fManager.fWatchSync->deleteTileSync(*old);
          GXLOG(kCat, kGXLogStatus, "GtsComp, predelete, llsw, %.2lf, %.2lf, %s\n", id.getSouthwestLatitude(),
                id.getSouthwestLongitude(), old->getLocalFilename().c_str());
        }
        if (removeData) fManager.fAgeing->removeTileData(*old);
      }
      set.tiles.erase(id);
    };
    if (!id.isWifi()) {
      dropHeld(true);
      GXTileFile& stored = *(set.tiles.slot(id) = std::move(downloaded));
      stored.updateAccessTimestampAndPersist(now);
      fManager.fLogic.lockTileIfNeeded(stored, set, now);
      // Kept readable while locked: like the tiles kept readable at the lock,
      // it is protected by the expiry timer once the fix is too old.
      GXTileProtection& protection = *fManager.fProtection;
      if (fManager.fDataProtectionEnabled && set.tiles.getUnprotected().count(id) != 0 &&
          protection.expiredLocationTimerDate() < 0)
        protection.scheduleExpiredLocationTimer("tileDecompressionCompleted");
    } else {
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "decompressed wifi tile",
                           [&](GX::Log::JSON::object_ostream& o) { o.write("tileId", id); });
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "saving access points in wifi tile.",
                           [&](GX::Log::JSON::object_ostream& o) { o.write("tileId", id); });
      const auto header = fManager.fWifiAccessPointLocationService.saveWifiTileAccessPointEntries(
          downloaded->getLocalFilePath(),
          GXWifiAccessPointLocationService::time_point(GXWifiAccessPointLocationService::time_point::duration(now)));
      if (!header) {
        // The held tile stays as it was; the file waits for the next
        // unlock's import of raw Wi-Fi tiles.
        GXLOG_ERROR("Failed to save wifi tile in to database.\n");
        GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to save wifi tile in to database.",
                             [&](GX::Log::JSON::object_ostream& o) { o.write("tileId", id); });
        fManager.fLogic.lockTileIfNeeded(*downloaded, set, now);
        // No tile was stored: the entry stays listed as a failed attempt, so
        // its cool-off decides when the same bytes are fetched again (else
        // the next request fetched them at once, each time into one more
        // file), and a retry lands on the same file name.
        downloaded->lastDownloadAttemptSuccess = false;
        list.emplace(id, std::move(downloaded));
      } else {
        // The save replaced the held tile's rows; the file is not needed.
        dropHeld(false);
        downloaded->deleteFile();
        fManager.fLogic.addDownloadedWifiTile(std::move(downloaded), *header, now);
      }
      if (GXTileFile* stored = header ? set.tiles.get(id) : nullptr; stored && fManager.fIsWatchTileSyncEnabled) {
        GXLOG(kCat, kGXLogStatus, "GtsCont, download, llsw, %.2lf, %.2lf, %s\n", id.getSouthwestLatitude(),
              id.getSouthwestLongitude(), stored->getLocalFilename().c_str());
        if (!fManager.fIsManifestMode) fManager.fWatchSync->addTileSync(*stored);
        fManager.fWatchSync->sendCompanionManifest("Download", false, {id});
      }
    }
    if (set.unknownCache) set.unknownCache->clear();
    GXLOG(kCat, kGXLogStatus, "TILE: tileDecompressionCompleted, added, tileid, %s, tilesMap.size, %lu",
          id.toString().c_str(), static_cast<unsigned long>(set.tiles.size()));
    ++set.numberOfDownloadedTile;
    if (reachability == 1) ++set.numberOfDownloadedTileOverCellular;
  }
  fManager.fAgeing->deleteAgedTiles(now);
  postCheckDownloadSchedule(now);
}

void GXTileDownloadScheduler::sendNotificationTileWasDownloaded(bool success, const GXTileFile& tile,
                                                                const GXTilesSet& set) {
  NotificationData data;
  data.tileHeaderParsed = success;
  data.tileType = tile.getTileId().tileType;
  data.serverUrl = set.serverUrl;
  data.serverFilename = tile.getTileId().getServerFileName();
  data.absoluteLocalFilename = tile.getLocalFilePath();
  GXLOG(kCat, kGXLogStatus,
        "TILE: kNotificationTileWasDownloaded, tileid, %s, tileHeaderParsed, %d, tileType, %d, serverUrl, %s, "
        "serverFilename, %s, absoluteLocalFilename, %s\n",
        tile.getTileId().toString().c_str(), success, data.tileType, data.serverUrl.c_str(),
        tile.getTileId().getLoggedServerFileName().c_str(), data.absoluteLocalFilename.c_str());
  fManager.notifyClientsWithData(kNotificationTileWasDownloaded, data, false, -1, false);
}

void GXTileDownloadScheduler::cancelAllDownloads() {
  GXMutexGuard guard(fManager.fMutex);
  auto& list = fManager.fTilesToDownload;
  GXLOG(kCat, kGXLogStatus, "TILE: cancelAllDownloads, planned, %lu\n", static_cast<unsigned long>(list.size()));
  for (DownloadState* slot : {&fSmallDownload, &fLargeDownload}) {
    if (slot->download) slot->download->cancel();
    slot->isInUse = false;
  }
  for (auto& [id, tile] : list) {
    if (!tile) continue;
    tile->fDownloadRequest = nullptr;
    // A list entry owns its own files only: the rows of a Wi-Fi tile of the
    // same id belong to the tile held in the set.
    tile->deleteFile();
    tile->deleteTempFile();
  }
  list.clear();
}

void GXTileDownloadScheduler::cleanUpDownloadList(double now) {
  GXMutexGuard guard(fManager.fMutex);
  auto& list = fManager.fTilesToDownload;
  GXLOG(kCat, kGXLogStatus, "TILE: cleanUpDownloadList, start, isLocked, %d\n", fManager.fDataProtectionEnabled);
  if (list.size() >= static_cast<size_t>(std::max(fManager.fDefaultMaxDownloadListSize, 0))) {
    GXLOG(kCat, kGXLogStatus, "TILES: cleanUpDownloadList, download list is too large, %lu\n",
          static_cast<unsigned long>(list.size()));
    cancelAllDownloads();
  }
  uint32_t cleaned = 0;
  if (!fManager.fDataProtectionEnabled) {
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    for (auto it = list.begin(); it != list.end();) {
      GXTileFile* onDisk = fManager.getTilesSet(it->first.tileType).tiles.get(it->first);
      const bool beingDownloaded = it->second && it->second->fDownloadRequest != nullptr;
      if (onDisk != nullptr && !beingDownloaded && !onDisk->shouldBeDownloaded(fManager.fReachability > 1, now) &&
          onDisk->existsOnServer()) {
        GXLOG(kCat, kGXLogStatus, "TILE: cleanUpDownloadList, tileid, %s, available on disc, no need to download\n",
              it->first.toString().c_str());
        it = list.erase(it);
        ++cleaned;
      } else {
        ++it;
      }
    }
  }
  GXLOG(kCat, kGXLogStatus, "TILE: cleanUpDownloadList, done,  isLocked, %d, cleanedFiles, %u\n",
        fManager.fDataProtectionEnabled, cleaned);
}

void GXTileDownloadScheduler::refreshTilesDataIfNeeded() {
  GXMutexGuard guard(fManager.fMutex);
  auto alive = fManager.fWeak.weak();
  fManager.traverseAllTilesSets("refreshTilesDataIfNeeded", [this, alive](GXTilesSet& set) {
    GXTilesSet* target = &set;
    fManager.fSilo->async([this, alive, target] {
      if (!alive.get()) return;
      GXMutexGuard inner(fManager.fMutex);
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      const double now = GXCommonGetCurrentReferenceTime();
      const bool large = fManager.fReachability > 1;
      bool added = false;
      for (auto& [id, tile] : target->tiles) {
        if (!tile || !tile->existsOnServer()) continue;
        const bool expired = tile->hasDataExpired(now, large);
        GXLOG(kCat, kGXLogStatus,
              "TILE: refreshTilesDataIfNeeded, isTileDataExpired, %d, isShouldBeDownloaded, %d, tile, %s\n", expired,
              tile->shouldBeDownloaded(large, now), id.toString().c_str());
        if (!expired || fManager.fTilesToDownload.count(id) != 0) continue;
        std::unique_ptr<GXTileFile> fresh = GXTilesManagerLogic::allocateTile(id.tileType, &fManager.fDownloadPolicy);
        if (!fresh) continue;
        GXTileFileDownloadDetails details;
        details.timeout = -1;
        details.numNeighbors = 0;
        details.timestamp = now;
        details.decompress = true;
        fManager.addToDownloadList(id, std::move(fresh), details);
        added = true;
      }
      if (added) postCheckDownloadSchedule(now);
    });
  });
}

/*
 * Keeps tile files readable or protected as the device locks and unlocks. A lock-state
 * notification stores the new state in the manager; a change to locked runs updateProtectionClass,
 * which decides set by set which tiles stay readable and then arms or cancels the expiry timer.
 * When the timer fires, the same method runs again over the tiles still listed as readable, so the
 * cycle repeats until none is left or the device unlocks. State is shared with the manager under
 * its mutex, which these methods take again when they call each other, so it has to be re-entrant.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileProtection.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadScheduler.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"

using namespace GXTilesManager_Type;

namespace {

constexpr const char* kCat = "Generic";
// Added to a location's age before it is compared with the grace period.
constexpr double kLocationAgeSlack = 60;
// Added to the timer's delay so that it fires after the grace period has run out, not right at its
// edge.
constexpr double kTimerSlack = 20;
// Lower bound of the timer's delay, as a share of the grace period.
constexpr float kMinTimerProportion = 0.17f;

}  // namespace

// Only a reference is kept, so the manager must outlive this object.
GXTileProtection::GXTileProtection(GXTilesManagerService& manager) : fManager(manager) {}

GXTileProtection::~GXTileProtection() { deleteTimer(); }

void GXTileProtection::createTimer() {
  // The callback captures this, so the timer must not outlive the object; the destructor deletes
  // it. It is created without a fire date, and scheduleExpiredLocationTimer sets one later.
  fExpiredLocationTimer = std::make_unique<GXPersistentTimer>(
      kTimerName, [this](GXPersistentTimer& timer, void*) { onPCTimerFired(timer); }, nullptr, fManager.fSilo, true,
      kGXPersistentTimerNever, kGXPersistentTimerNever, 0.9);
}

void GXTileProtection::deleteTimer() {
  // Makes a second call harmless, such as the destructor's after an explicit delete.
  if (!fExpiredLocationTimer) return;
  cancelExpiredLocationTimer();
  fExpiredLocationTimer.reset();
}

void GXTileProtection::addAnyRawWifiTilesToDatabaseThenDelete(double now) {
  const GXTilesSet& wifi = fManager.getTilesSet(GXTilesManager_Type::kTileTypeWifi);
  if (!wifi.isActive || wifi.directory.empty()) return;
  const GXWifiTilesImport::Imported imported = fManager.addWifiTilesInDirectoryToDatabase(wifi.directory, now);
  // Deletes just the files the import returned, so a file it did not report stays on disk for a
  // later attempt.
  fManager.deleteImportedWifiTileFiles(imported);
  std::vector<GXWifiTileHeaderEntry> headers;
  for (const auto& [path, header] : imported) headers.push_back(header);
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Add wifi tiles on disk to database.",
                       [&](GX::Log::JSON::object_ostream& o) { o.write("tilesAdded", headers); });
}

void GXTileProtection::onDataProtectionNotification(int32_t notification,
                                                    const GXDataProtectionManager_Type::NotificationData& data) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: onDataProtectionNotification, %p, notification, %d\n", static_cast<void*>(this),
        notification);
  if (notification != GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability) return;
  const double now = GXCommonGetCurrentReferenceTime();
  const bool was = fManager.fDataProtectionEnabled;
  // Every availability other than kDataAvailable counts as locked.
  const bool locked = data.availability != GXDataProtectionManager_Type::kDataAvailable;
  GXLOG(kCat, kGXLogStatus,
        "TILE: onDataProtectionNotification, kNotificationEncryptedDataAvailability, was, %d, now, %d, availability, "
        "%d\n",
        was, locked, static_cast<int>(data.availability));
  // Must be stored before updateProtectionClass runs, because that method returns at once while
  // the flag says unlocked.
  fManager.fDataProtectionEnabled = locked;
  if (!locked) {
    fManager.listAvailableFilesAllTypes(now);
    {
      // The inner scope releases the database mutex before the raw tile import starts.
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      fManager.fWifiAccessPointLocationService.connectTileDatabases();
    }
    addAnyRawWifiTilesToDatabaseThenDelete(now);
  }
  // Listing, reconnecting and importing above run on every unlocked notification; the steps below
  // run only when the state really changed.
  if (was == locked) return;
  fManager.fDownloads->cleanUpDownloadList(now);
  if (locked) {
    // What stays readable is opened again, through the keybag's check.
    fManager.traverseAllTilesSets("onDataProtectionNotification.releaseMappings", [](GXTilesSet& set) {
      // Entries can hold a null tile, hence the test.
      for (auto& [id, tile] : set.tiles)
        if (tile) tile->releaseKeptMapping();
    });
    updateProtectionClass("onDataProtectionNotification", fManager.fLastLocation, true);
  } else {
    GXLOG(kCat, kGXLogStatus, "TILE: updateProtectionClass, skip on unlock\n");
    // Tile classes are left as they are on unlock. The unprotected list is brought up to date at
    // the next lock.
    cancelExpiredLocationTimer();
    if (fManager.fIsWatchTileSyncEnabled) fManager.fWatchSync->onUnlock();
    fManager.traverseAllTilesSets("onDataProtectionNotification.cleanUnknownCache", [this](GXTilesSet& set) {
      if (!set.isActive || !set.unknownCache) return;
      GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
      set.unknownCache->clear();
      // Searches made while locked missed for want of the tiles: the
      // complete-miss count starts again now that they are readable.
      if (set.type == kTileTypeWifi) fManager.fWifiAccessPointLocationService.resetCompleteMiss();
    });
  }
  fManager.fDownloads->checkDownloadSchedule(now);
}

void GXTileProtection::updateProtectionClass(const char* reason, const GXClientLocation& location,
                                             bool isAboutToLock) {
  GXMutexGuard guard(fManager.fMutex);
  if (!fManager.fDataProtectionEnabled) {
    GXLOG(kCat, kGXLogWarning, "TILE: updateProtectionClass, called on when not locked\n");
    return;
  }
  const double now = GXCommonGetCurrentReferenceTime();
  // The sets' own lists may be read below while `location` is the manager's.
  const GXClientLocation known = location;
  // Summed over the sets by the lambda below; the total decides at the end whether a timer is
  // needed. A return inside the lambda only moves on to the next set.
  uint32_t totalUnprotected = 0;
  fManager.traverseAllTilesSets("updateProtectionClass", [&](GXTilesSet& set) {
    if (!set.isProtected || set.type == kTileTypeWifi) return;
    GXMutexGuard database(GXWifiAccessPointLocationService::getDatabaseMutex());
    // Either way, as the expiry timer measures it: after the clock is set
    // back an old fix would otherwise count as fresh and keep its tiles
    // readable while locked.
    const double locationAge = std::fabs(now - known.timestamp) + kLocationAgeSlack;
    // With a grace period of 600, a fix 100 seconds old gives 160 and tiles are judged by
    // location; one 550 seconds old gives 610 and every listed tile is locked.
    const bool doLocCheck = set.encryptionGracePeriod > locationAge && !fManager.fDefaultDisableTilesWhileLocked;
    GXLOG(kCat, kGXLogStatus,
          "TILE: updateProtectionClass, start, %s, reason, %s, isAboutToLock, %d, locationAge, %.1lf, doLocCheck, %d, "
          "sizes, %lu, %lu, knownLocation, %s\n",
          set.name.c_str(), reason, isAboutToLock, locationAge, doLocCheck,
          static_cast<unsigned long>(set.tiles.size()), static_cast<unsigned long>(set.tiles.unprotectedSize()),
          GXTypeLocationDescription(known).c_str());
    int32_t unprotected = 0;
    if (doLocCheck && isAboutToLock) {
      int32_t locks = 0;
      // At the lock the list is rebuilt from a walk over all tiles in the set. Later calls walk
      // just this list, so a tile left readable has to be on it.
      set.tiles.unprotectedClear();
      for (auto& [id, tile] : set.tiles) {
        if (!tile) {
          GXLOG_ERROR("TILE: tile ptr is NULL\n");
          continue;
        }
        if (!tile->existsOnServer()) continue;
        if (tile->doesLocationIntersectWithTile(known, set.unlockRadius)) {
          // A tile that could not be unprotected is neither listed nor counted, so it does not
          // keep the timer armed.
          if (tile->unprotect()) {
            set.tiles.unprotectedAdd(id);
            ++unprotected;
          } else {
            GXLOG_ERROR("TILE: updateProtectionClass, failed unlocking tileid, %s, size, %lu\n",
                        id.toString().c_str(), static_cast<unsigned long>(set.tiles.unprotectedSize()));
          }
        } else if (tile->protect(true)) {
          ++locks;
        } else {
          // Locking failed, so the tile is still treated as readable: listing and counting it
          // keeps the timer armed, and the next firing tries again.
          set.tiles.unprotectedAdd(id);
          ++unprotected;
          GXLOG_ERROR("TILE: updateProtectionClass, unable to lock tile, locking tileid, %s\n", id.toString().c_str());
        }
      }
      GXLOG(kCat, kGXLogStatus, "updateProtectionClass, lockstats, %s, lock, %d, unlock, %d, size, %lu\n",
            set.name.c_str(), locks, unprotected, static_cast<unsigned long>(set.tiles.size()));
      totalUnprotected += static_cast<uint32_t>(unprotected);
      return;
    }
    if (doLocCheck) {
      // Ids are collected first and erased after the loop, so the list is not changed while it is
      // being walked.
      std::vector<TileId> toLock;
      for (const TileId& id : set.tiles.getUnprotected()) {
        GXTileFile* tile = set.tiles.get(id);
        if (tile == nullptr || !tile->existsOnServer()) continue;
        if (tile->doesLocationIntersectWithTile(known, set.unlockRadius)) {
          ++unprotected;
          continue;
        }
        GXLOG(kCat, kGXLogStatus, "TILE: updateProtectionClass, location moved, locking tileid, %s\n",
              id.toString().c_str());
        if (tile->protect(true)) {
          toLock.push_back(id);
        } else {
          GXLOG_ERROR("TILE: updateProtectionClass, unable to lock tile, locking tileid, %s\n", id.toString().c_str());
          // Stays on the list and in the count, so it is tried again at the next firing.
          ++unprotected;
        }
      }
      GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Locking tiles.",
                           [&](GX::Log::JSON::object_ostream& o) {
                             o.write("numberOfTilesToLock", toLock.size());
                             GX::Log::JSON::value_ostream member = o.member("tileIdsToLock");
                             GX::Log::JSON::array_ostream ids = member.array();
                             for (const TileId& id : toLock) ids.write(id);
                           });
      for (const TileId& id : toLock) set.tiles.unprotectedErase(id);
    } else {
      // No tile may stay readable here. The first failure ends the walk and keeps the whole list:
      // with five ids and the third failing, all five are counted and tried again next time,
      // including the two already protected.
      bool allLocked = true;
      for (const TileId& id : set.tiles.getUnprotected()) {
        GXTileFile* tile = set.tiles.get(id);
        if (tile == nullptr || !tile->existsOnServer()) continue;
        if (!tile->protect(true)) {
          allLocked = false;
          break;
        }
      }
      if (allLocked) {
        GXLOG(kCat, kGXLogStatus, "TILE: updateProtectionClass, clearing unprotected map\n");
        set.tiles.unprotectedClear();
      } else {
        GXLOG_ERROR("TILE: Unable to lock all unprotected files!\n");
        unprotected = static_cast<int32_t>(set.tiles.unprotectedSize());
      }
    }
    GXLOG(kCat, kGXLogStatus, "TILE: updateProtectionClass, end, %s, total, %lu, numOfUnProtectedTiles, %d\n",
          set.name.c_str(), static_cast<unsigned long>(set.tiles.size()), unprotected);
    totalUnprotected += static_cast<uint32_t>(unprotected);
  });
  GXLOG(kCat, kGXLogStatus, "TILE: updateProtectionClass, done, isAboutToLock, %d, numOfUnProtectedTiles, %d\n",
        isAboutToLock, totalUnprotected);
  // One timer serves all sets, so a single readable tile in any of them is enough to arm it.
  if (fManager.fDataProtectionEnabled && totalUnprotected > 0)
    scheduleExpiredLocationTimer(reason);
  else
    cancelExpiredLocationTimer();
}

void GXTileProtection::scheduleExpiredLocationTimer(const char* reason) {
  if (!fExpiredLocationTimer) return;
  const GXClientLocation& location = fManager.fLastLocation;
  // A negative accuracy marks a location that is not valid, so no expiry can be worked out from
  // it.
  if (location.horizontalAccuracy < 0) {
    GXLOG(kCat, kGXLogStatus, "TILE: scheduleExpiredLocationTimer, no valid location\n");
    return;
  }
  const double now = GXCommonGetCurrentReferenceTime();
  // The absolute value keeps a fix dated in the future, after a clock change, from stretching the
  // delay.
  const double age = std::fabs(now - location.timestamp);
  const double grace = fManager.fMinEncryptionGracePeriod;
  // With a grace period of 600, an age of 100 gives 520 seconds. An age of 590 would give 30, so
  // the lower bound of about 102 applies; it also spaces out retries when a tile could not be
  // locked and the location is long expired.
  const double delay = std::max(grace - age + kTimerSlack, grace * static_cast<double>(kMinTimerProportion));
  GXLOG(kCat, kGXLogStatus,
        "TILE: scheduleExpiredLocationTimer, reason, %s, locationAge, %.1lf, secondsFromNow, %.1lf, "
        "lastKnownLocation, %s\n",
        reason, age, delay, GXTypeLocationDescription(location).c_str());
  fTimerDate = now + delay;
  fExpiredLocationTimer->setNextFireDate(fTimerDate);
}

void GXTileProtection::cancelExpiredLocationTimer() {
  GXLOG(kCat, kGXLogStatus, "TILE: cancelExpiredLocationTimer\n");
  if (!fExpiredLocationTimer) return;
  fExpiredLocationTimer->invalidate();
  // Restores the value that means not armed.
  fTimerDate = -1;
}

void GXTileProtection::onPCTimerFired(GXPersistentTimer& timer) {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: onPCTimerFired\n");
  // Ignores a firing from a timer that has since been deleted or replaced.
  if (&timer != fExpiredLocationTimer.get()) return;
  // Cleared before the handler runs, because the handler may arm the timer again and a later reset
  // would wipe out the new date.
  fTimerDate = -1;
  onExpiredLocationTimerFired();
}

void GXTileProtection::onExpiredLocationTimerFired() {
  GXMutexGuard guard(fManager.fMutex);
  GXLOG(kCat, kGXLogStatus, "TILE: onExpiredLocationTimerFired, isLocked, %d\n", fManager.fDataProtectionEnabled);
  // The device may have been unlocked between the firing and this call.
  if (!fManager.fDataProtectionEnabled) return;
  GXLOG(kCat, kGXLogStatus, "TILE: onExpiredLocationTimerFired\n");
  // Passing false limits the pass to the unprotected list, so tiles can be locked here but none is
  // made readable.
  updateProtectionClass("onExpiredLocationTimerFired", fManager.fLastLocation, false);
}

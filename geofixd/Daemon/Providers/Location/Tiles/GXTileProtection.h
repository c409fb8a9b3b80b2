// GXTileProtection: how the tiles manager follows the device lock. At the
// lock the tiles within the relevancy radius of a recent last location stay
// readable (class 3, on the set's unprotected list) and the others are
// protected; while any stays readable the "ExpiredLocationTimer" is armed
// for when that location is too old, and each firing (or a moved location)
// protects the tiles that no longer qualify. With "DisableTilesWhileLocked"
// or an old location every tile is protected and no timer is armed.
// Unlocking lists the tile files once, imports the raw Wi-Fi tile files,
// cancels the timer and clears the unknown caches.
//
// Threading: the manager's silo, under the manager's mutex, then the Wi-Fi
// database mutex. The timer is a wake-capable persistent timer whose firing
// reaches the manager's silo.
//
//   GXTileProtection protection(manager);   // in the manager's silo
//   protection.createTimer();
//   protection.onDataProtectionNotification(kNotificationEncryptedDataAvailability, data);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Shared/GXDataProtectionManager.h"

class GXPersistentTimer;
class GXTilesManagerService;
struct GXClientLocation;

class GXTileProtection {
 public:
  static constexpr const char* kTimerName = "ExpiredLocationTimer";

  explicit GXTileProtection(GXTilesManagerService& manager);
  ~GXTileProtection();
  GXTileProtection(const GXTileProtection&) = delete;
  GXTileProtection& operator=(const GXTileProtection&) = delete;

  void createTimer();
  // Cancels and deletes the timer.
  void deleteTimer();

  void onDataProtectionNotification(int32_t notification, const GXDataProtectionManager_Type::NotificationData& data);
  // Moves the Wi-Fi tile files left in the Wi-Fi tile directory (a save
  // that failed, while locked or not) into the tables, then off the disk.
  void addAnyRawWifiTilesToDatabaseThenDelete(double now);
  void updateProtectionClass(const char* reason, const GXClientLocation& location, bool isAboutToLock);
  void scheduleExpiredLocationTimer(const char* reason);
  void cancelExpiredLocationTimer();
  void onPCTimerFired(GXPersistentTimer& timer);
  void onExpiredLocationTimerFired();

  // The date the timer is armed for; negative while it is not armed.
  double expiredLocationTimerDate() const { return fTimerDate; }

 private:
  GXTilesManagerService& fManager;
  std::unique_ptr<GXPersistentTimer> fExpiredLocationTimer;
  double fTimerDate = -1;
};

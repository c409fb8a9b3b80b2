// GXTilesLocationRelevancy: how the tiles manager follows the device's
// position and network. A "LocationLeech" fix is always remembered as the
// manager's last location; at most every 600 s (or at once when it is
// clearly better than the last one, which was worse than 100 m) a fix of 0 to
// 5000 m asks every set to predownload the tiles around it, runs the
// download schedule and renews the access times of the tiles around it;
// while locked, at most every 330 s, the tiles' protection is checked
// again. A reachable network runs the download schedule; a storefront
// change points the app set at its new server and drops the app tiles.
//
// The download schedule and the protection rule are the manager's
// (checkDownloadSchedule, updateProtectionClass); until they are set the
// checks still run and move their timestamps.
//
// Threading: the manager's silo, under the manager's recursive mutex; the
// per-set work also takes the Wi-Fi database mutex.
//
//   GXTilesLocationRelevancy relevancy(manager);
//   relevancy.onLocationNotification(GXLocationProvider_Type::kNotificationLocationLeech, data);
#pragma once

#include <cstdint>
#include <functional>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXTilesManagerService;

class GXTilesLocationRelevancy {
 public:
  static constexpr double kDownloadCheckInterval = 600;
  static constexpr double kProtectionCheckInterval = 330;
  static constexpr double kForceCheckAccuracy = 100;
  static constexpr double kMaxDownloadCheckAccuracy = 5000;
  static constexpr int64_t kRelevancyAge = 10800;

  explicit GXTilesLocationRelevancy(GXTilesManagerService& manager) : fManager(manager) {}

  std::function<void(double now)> checkDownloadSchedule;
  std::function<void(const char* reason, const GXClientLocation& location, bool force)> updateProtectionClass;

  void onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& data);
  void predownloadTilesForLocation(const GXClientLocation& location, double now);
  void updateTileLocationRelevancy(const GXClientLocation& location);
  void onStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data);
  void storeFrontDidChange();

  double lastLocationCheckForDownloadTimestamp() const { return fLastLocationCheckForDownloadTimestamp; }
  double lastLocationCheckForProtectionTimestamp() const { return fLastLocationCheckForProtectionTimestamp; }

 private:
  GXTilesManagerService& fManager;
  double fLastLocationCheckForDownloadTimestamp = 0;
  double fLastLocationCheckForProtectionTimestamp = 0;
};

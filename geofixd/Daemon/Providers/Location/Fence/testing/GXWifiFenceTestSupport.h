// What the Wi-Fi fence checks share: a point a given number of metres north
// and east of a centre, and access points written into the process's Wi-Fi
// location cache the way the network location service stores a server's
// answer (the repository's keyed write under the Wi-Fi databases mutex).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXMacAddress.h"

namespace gx_wifi_fence_testing {

inline constexpr double kPi = 3.14159265358979323846;

// WGS-84 radii of curvature, worked out here rather than taken from the code
// under test.
inline void offsetBy(double latitude, double longitude, double north, double east, double& outLatitude,
                     double& outLongitude) {
  constexpr double a = 6378137.0, e2 = 0.00669437999014132;
  const double phi = latitude * kPi / 180;
  const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  const double meridian = a * (1 - e2) / (w * w * w), normal = a / w;
  outLatitude = latitude + north / meridian * 180 / kPi;
  outLongitude = longitude + east / (normal * std::cos(phi)) * 180 / kPi;
}

struct StoredAp {
  uint64_t mac;
  double north, east;  // metres from the centre
  int32_t channel = 6;
  double accuracy = 30;
  int32_t score = 80;
  int32_t reach = 100;
  int32_t infoMask = 0;
};

inline bool storeAp(double latitude, double longitude, const StoredAp& ap) {
  GXTypeLocation l;
  offsetBy(latitude, longitude, ap.north, ap.east, l.coordinate.latitude, l.coordinate.longitude);
  l.horizontalAccuracy = ap.accuracy;
  l.timestamp = GXCommonGetCurrentReferenceTime() - 100;
  GXMutexGuard guard(GXWifiAccessPointLocationRepository::databaseMutex());
  return GXWifiAccessPointLocationRepository::instance().save(
      GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress(ap.mac), l, ap.score, ap.channel, ap.reach, ap.infoMask));
}

inline std::string wifiCacheFile() { return GXDaemonCache::getCacheDirectory() + "cache_encryptedB.db"; }

}  // namespace gx_wifi_fence_testing

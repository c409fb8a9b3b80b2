// GXProcessWifiScanResults: one Wi-Fi scan plus the provider's positioning
// state in, a position and the new state out.
//
// A pass splits the scan into access points with a usable location (the
// in-memory cache, then the tiles and location caches) and without, picks
// the access points to ask the server about (unlocated ones and locations
// older than 72 hours, 2.4 GHz channels only, plus the associated access
// point), refreshes and ages the in-memory cache, computes the ReachRssi
// position with its confidence (63 + 2 per access point, at most 80) and
// integrity, advances an emergency request, asks for a tile download when a
// CPI request found no position, and decides on the server query. Fixes
// better than 20 m are reported as 20 m. A scan's malformed MAC text skips
// that access point with a WARNING record.
//
// Stateless between calls; it reaches the daemon only through
// GXIProcessScanResultsExternal and the access point location service. Runs
// in the Wi-Fi location provider's silo. Its JSON ("WIFI_LOCATION") and text
// ("Generic") records are built only when their category takes their level.
//
//   GXProcessWifiScanResults processing(external, service);
//   auto [hasLocation, fix, count, newState] = processing.processScanResults(
//       scan, state, now, true, false, false, 1, false, false, true, false, 8, 100.0f);
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/Providers/Location/WiFi/GXIProcessScanResultsExternal.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

class GXWifiAccessPointLocationService;

class GXProcessWifiScanResults {
 public:
  using time_point = gx::chrono::ZFAbsoluteTimeClock::time_point;
  using WifiLocationState = GXWifiLocationProvider_Type::WifiLocationState;
  using WifiLocationCalculatorType = GXWifiLocationProvider_Type::WifiLocationCalculatorType;

  static constexpr double kMaxApAge = 5.0;
  static constexpr double kCpiMaxApAge = 1.0;
  static constexpr double kRequeryAge = 259200;  // 72 hours
  static constexpr double kMinQueryInterval = 4.0;
  static constexpr double kAccuracyFloor = 20.0;
  static constexpr int32_t kMaxConfidence = 80;
  static constexpr double kHintConfidenceDistance = 35000;

  GXProcessWifiScanResults(GXIProcessScanResultsExternal& externalServices,
                           GXWifiAccessPointLocationService& accessPointLocationService)
      : externalServices(externalServices), accessPointLocationService(accessPointLocationService) {}

  // (hasLocation, location, access points with a valid recent location, new state)
  std::tuple<bool, GXTypeLocation, int32_t, WifiLocationState> processScanResults(
      const std::vector<GXWifiService_Type::AccessPoint>& scan, const WifiLocationState& state, time_point now,
      bool hasLocationClients, bool hasSpectatorClients, bool hasBystanderClients, int32_t allowTileDownload,
      bool inject, bool queryAllAps, bool isQueryLocationServer, bool iProd, int32_t emergencyTestAps,
      float desiredAccuracy);

  // (accessPointsToQuery, accessPointsInScanWithLocation, hasUnknownLocation)
  std::tuple<std::vector<GXWifiAccessPoint>, GXWifiAccessPointLocationMap, bool> decideWhichAccessPointsNeedQLSRequest(
      const GXWifiAccessPoint& associatedAp, const GXWifiAccessPointLocationMap& apLocations,
      const std::vector<GXWifiAccessPoint>& scan, bool forceQuery, time_point now);

  // (count, location)
  static std::tuple<int32_t, GXTypeLocation> calculateLocation(WifiLocationCalculatorType type,
                                                               const std::vector<GXWifiAPLocation>& apCollection,
                                                               const GXTypeLocation& lastFilteredLocation,
                                                               time_point now);

 private:
  GXIProcessScanResultsExternal& externalServices;
  GXWifiAccessPointLocationService& accessPointLocationService;
};

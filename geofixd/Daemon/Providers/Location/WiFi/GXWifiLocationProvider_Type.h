// GXWifiLocationProvider_Type: the value types the Wi-Fi location provider
// and scan-result processing share.
//
// - GXWifiAccessPoint: an access point of a scan; maps keyed by it order by
//   the MAC text alone (byte-wise), so two records with one MAC text are one
//   key.
// - WifiLocationState: the provider's positioning state, handed by value to
//   scan processing and replaced whole by the copy that comes back. Times are
//   reference-time seconds; -978307200 stands for never.
// - WifiLocationCalculatorType: Amp 0, ReachRssi 1, Max 2.
// - WifiLocationProviderHelpers: the stateless operations both share (ending
//   a request, ageing the access point cache, the stop criteria, the
//   integrity of a fix).
//
// Plain values, no locking: they live in the provider's silo.
//
//   WifiLocationState state(now);
//   auto removed = WifiLocationProviderHelpers::deleteStaleApsFromInMemoryCache(now, 5.0, state.apLocations);
//   GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0, "state",
//                        [&](auto& r) { r.write("wifiLocState", state); });
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAPLocation.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationUpdateRequest.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXWifiService_Type.h"

using GXWifiAccessPoint = GXWifiService_Type::AccessPoint;

// Orders access points by MAC text only.
struct GXWifiAccessPointMacLess {
  bool operator()(const GXWifiAccessPoint& a, const GXWifiAccessPoint& b) const { return a.mac < b.mac; }
};
using GXWifiAccessPointLocationMap = std::map<GXWifiAccessPoint, GXWifiAPLocation, GXWifiAccessPointMacLess>;

// A map of access points to locations as a JSON array of {"key", "value"}.
struct GXWifiAccessPointLocationMapJson {
  const GXWifiAccessPointLocationMap& map;
};
void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiAccessPointLocationMapJson& map);

namespace GXWifiLocationProvider_Type {

// The Unix epoch on the reference clock: never.
constexpr double kNever = -978307200.0;

enum class WifiLocationCalculatorType : int32_t {
  Amp = 0,
  ReachRssi = 1,
  Max = 2,
};
void write_value(GX::Log::JSON::value_ostream& slot, WifiLocationCalculatorType type);

struct WifiLocationState {
  explicit WifiLocationState(double now);
  // Empties the scan and the cache and resets every field but currentRequest.
  void reset(double now);

  GXTypeLocation notifiedLocation;
  GXTypeLocation lastCalculatedLocation;
  int32_t lastCalculatedLocationNumOfAPs = -1;
  double lastServerQueryTimestamp = kNever;
  double lastAssocScanRequestTimestamp = kNever;
  double lastScanRequestTimestamp = kNever;
  double lastScanResultTimestamp = kNever;
  double lastRegistrationRequestTimestamp = kNever;
  int32_t lastServerQueryTag = -1;
  GXWifiAccessPointLocationMap apLocations;
  std::vector<GXWifiAccessPoint> lastScanResult;
  double lastServerNearbyLocationQueryTimestamp = kNever;
  int32_t lastServerNearbyLocationQueryTag = -1;
  GXTypeLocation lastServerNearbyLocationQueryLocation;
  GXWifiLocationUpdateRequest currentRequest;
  int32_t emergencyState = 0;
  int32_t apQueryType = 0;
  GXTypeLocation lastFilteredLocation;
  int32_t lastCalculatedLocationKnownCount = 0;
  int32_t lastCalculatedLocationUnKnownCount = 0;
  int32_t errorRequestType = 0;
  bool inEmergencyMode = false;
};
void write_value(GX::Log::JSON::value_ostream& slot, const WifiLocationState& state);

struct WifiLocationProviderHelpers {
  // The largest number of MAC addresses a batch's set of unlocated access
  // points may hold.
  static const int32_t kMaxBatchQueryMacAddresses;

  static void resetWifiLocationUpdateRequest(GXWifiLocationUpdateRequest& request);
  // Removes (and returns, in map order) the entries scanned maxAge seconds or
  // more before now.
  static std::vector<GXWifiAPLocation> deleteStaleApsFromInMemoryCache(double now, double maxAge,
                                                                        GXWifiAccessPointLocationMap& cache);
  static bool isStopCriteriaSatisfied(const WifiLocationState& state, bool isEmergency, bool iProd,
                                      int32_t emergencyTestAps, float desiredAccuracy);
  // 75, 50, 25 or 0 from the location's confidence.
  static int32_t confidenceLevel(const GXTypeLocation& location);
};

}  // namespace GXWifiLocationProvider_Type

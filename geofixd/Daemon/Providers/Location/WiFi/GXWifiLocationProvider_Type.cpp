/*
 * Keeps the bookkeeping behind the Wi-Fi provider's scan cycle and the decisions read from it. A
 * state starts out blank through reset, is filled by code that holds it, and can be written whole
 * into a JSON log record. The static helpers keep no data of their own: they work on the request,
 * cache or state passed in. The stop test reads the last calculated fix and its access point count
 * from that state to tell whether scanning may end, and ending a request clears it in place.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"

#include <string>

#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

// Each entry becomes an object with "key" and "value" inside an array, so the access point is
// written in its own JSON form instead of serving as a member name.
void write_value(GX::Log::JSON::value_ostream& slot, const GXWifiAccessPointLocationMapJson& map) {
  GX::Log::JSON::array_ostream array = slot.array();
  for (const auto& [ap, location] : map.map) {
    GX::Log::JSON::value_ostream element = array.element();
    GX::Log::JSON::object_ostream entry = element.object();
    entry.write("key", ap, "value", location);
  }
}

namespace GXWifiLocationProvider_Type {

// Integer arithmetic from left to right: 600 * 3 is 1800, and 1800 / 4 is 450. Written as 3 / 4 *
// 600 it would be 0.
const int32_t WifiLocationProviderHelpers::kMaxBatchQueryMacAddresses = 600 * 3 / 4;

void write_value(GX::Log::JSON::value_ostream& slot, WifiLocationCalculatorType type) {
  switch (type) {
    case WifiLocationCalculatorType::Amp:
      slot.write("Amp");
      return;
    case WifiLocationCalculatorType::ReachRssi:
      slot.write("ReachRssi");
      return;
    case WifiLocationCalculatorType::Max:
      slot.write("Max");
      return;
  }
  // Reached only by a number outside the three cases, since each of them returns. The number is
  // kept in the text so that a bad cast shows in the log.
  slot.write("Invalid enum value WifiLocationCalculatorType(" + std::to_string(static_cast<int32_t>(type)) + ")");
}

WifiLocationState::WifiLocationState(double now) : currentRequest(GXWifiLocationUpdateRequest::kTypeNone, false, now) {
  reset(now);
}

// Leaves currentRequest alone: a request in progress survives a reset, and only the constructor
// sets it to the none type here.
void WifiLocationState::reset(double now) {
  lastScanResult.clear();
  apLocations.clear();
  notifiedLocation = GXTypeLocation{};
  lastCalculatedLocation = GXTypeLocation{};
  // The blank fix is stamped with the time of the reset, so an age taken from it counts from now.
  lastCalculatedLocation.timestamp = now;
  // -1 stays below the four access points that the stop test asks for, so a fresh state cannot
  // pass on its count.
  lastCalculatedLocationNumOfAPs = -1;
  lastServerQueryTimestamp = kNever;
  lastAssocScanRequestTimestamp = kNever;
  lastScanRequestTimestamp = kNever;
  lastScanResultTimestamp = kNever;
  lastRegistrationRequestTimestamp = kNever;
  lastServerQueryTag = -1;
  lastServerNearbyLocationQueryTimestamp = kNever;
  lastServerNearbyLocationQueryTag = -1;
  lastServerNearbyLocationQueryLocation = GXTypeLocation{};
  emergencyState = 0;
  apQueryType = 0;
  lastFilteredLocation = GXTypeLocation{};
  lastCalculatedLocationKnownCount = 0;
  lastCalculatedLocationUnKnownCount = 0;
  errorRequestType = 0;
  inEmergencyMode = false;
}

void write_value(GX::Log::JSON::value_ostream& slot, const WifiLocationState& state) {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("lastScanResult", state.lastScanResult);
  {
    // The inner block ends both streams before the object writes its next member. Only the
    // locations are written, without their map keys.
    GX::Log::JSON::value_ostream member = object.member("apLocations");
    GX::Log::JSON::array_ostream array = member.array();
    for (const auto& entry : state.apLocations) array.write(entry.second);
  }
  object.write("notifiedLocation", state.notifiedLocation, "lastCalculatedLocation", state.lastCalculatedLocation,
               "lastCalculatedLocationNumOfAPs", state.lastCalculatedLocationNumOfAPs, "lastServerQueryTimestamp",
               state.lastServerQueryTimestamp, "lastServerQueryTag", state.lastServerQueryTag,
               "lastAssocScanRequestTimestamp", state.lastAssocScanRequestTimestamp, "lastScanRequestTimestamp",
               state.lastScanRequestTimestamp, "lastRegistrationRequestTimestamp",
               state.lastRegistrationRequestTimestamp, "lastServerNearbyLocationQueryTimestamp",
               state.lastServerNearbyLocationQueryTimestamp, "lastServerNearbyLocationQueryTag",
               state.lastServerNearbyLocationQueryTag, "lastServerNearbyLocationQueryLocation",
               state.lastServerNearbyLocationQueryLocation, "lastFilteredLocation", state.lastFilteredLocation,
               "lastCalculatedLocationKnownCount", state.lastCalculatedLocationKnownCount,
               "lastCalculatedLocationUnKnownCount", state.lastCalculatedLocationUnKnownCount, "emergencyState",
               state.emergencyState, "apQueryType", state.apQueryType, "errorRequestType", state.errorRequestType,
               "inEmergencyMode", state.inEmergencyMode);
}

// Both log lines come before the reset because they print the request as it was, and the emergency
// check needs its type too.
void WifiLocationProviderHelpers::resetWifiLocationUpdateRequest(GXWifiLocationUpdateRequest& request) {
  if (request.isAnyEmergencyType() && GXLogIsEnabled("Generic", kGXLogStatus))
    GXLOG("Generic", kGXLogStatus, "TlurState, End or Reset, %s\n", request.toString().c_str());
  GXLOG("Generic", kGXLogStatus, "WIFI_LOC: done processing, request, %s\n", request.toString().c_str());
  request.reset();
}

std::vector<GXWifiAPLocation> WifiLocationProviderHelpers::deleteStaleApsFromInMemoryCache(
    double now, double maxAge, GXWifiAccessPointLocationMap& cache) {
  std::vector<GXWifiAPLocation> removed;
  for (auto it = cache.begin(); it != cache.end();) {
    // An entry exactly maxAge old goes: with maxAge 60, one scanned 60 s ago is removed and one
    // scanned 59 s ago stays. The copy is taken before erase destroys the entry, and erase returns
    // the next valid iterator.
    if (now - it->second.scanTimestamp >= maxAge) {
      removed.push_back(it->second);
      it = cache.erase(it);
    } else {
      ++it;
    }
  }
  GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       "Deleted aged access points in in-memory cache.",
                       [&](GX::Log::JSON::object_ostream& r) { r.write("deletedAps", removed); });
  return removed;
}

bool WifiLocationProviderHelpers::isStopCriteriaSatisfied(const WifiLocationState& state, bool isEmergency,
                                                          bool iProd, int32_t emergencyTestAps,
                                                          float desiredAccuracy) {
  const int32_t n = state.lastCalculatedLocationNumOfAPs;
  const double h = state.lastCalculatedLocation.horizontalAccuracy;
  if (isEmergency) {
    // Only the count decides here, not accuracy, and the comparison is strict: with a limit of 8,
    // eight access points go on scanning and nine stop.
    const bool stop = n > emergencyTestAps;
    GXLOG("Generic", kGXLogStatus, "TlurState, isStop, %d, aps, %d, %d, state, %d\n", stop ? 1 : 0, n,
          emergencyTestAps, state.emergencyState);
    return stop;
  }
  bool stop = false;
  // Tested first, so that a client content with 100 m or worse does not stop the scans while there
  // is no fix. After that the order only selects the log text. For example, 4 access points at 65
  // m stop for a desired 10 m, 3 do not, and 5 at 150 m stop only with iProd.
  if (h < 0) {
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Stop criteria is NOT satisfied; no location.", [](GX::Log::JSON::object_ostream&) {});
  } else if (iProd && n >= 4) {
    stop = true;
    GXLOG("Generic", kGXLogStatus, "WIFI_LOC: stop criteria satisfied due to iProd, numFixAps, %d\n", n);
  } else if (desiredAccuracy >= 100.0f) {
    stop = true;
    GXLOG("Generic", kGXLogStatus,
          "WIFI_LOC: stop criteria satisfied due to desiredAccuracy, desiredAccuracy, %.1f, horizontalAccuracy, "
          "%.1lf\n",
          static_cast<double>(desiredAccuracy), h);
  } else if (n >= 4 && h <= 100.0) {
    stop = true;
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Stop criteria is satisfied; all other cases", [](GX::Log::JSON::object_ostream&) {});
  }
  GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                       "Finished decided if stop criteria is satisfied", [&](GX::Log::JSON::object_ostream& r) {
                         r.write("lastCalculatedLocationNumOfAPS", n, "desiredAccuracy", desiredAccuracy, "isStop",
                                 stop, "lastCalculatedLocation", state.lastCalculatedLocation);
                       });
  return stop;
}

// The bounds are strict and must be tested from the highest down: 79 is high, 73 to 78 medium, 65
// to 72 low, and 64 or less none.
int32_t WifiLocationProviderHelpers::confidenceLevel(const GXTypeLocation& location) {
  const int32_t c = location.confidence;
  if (c > 78) return kGXLocationIntegrityHigh;
  if (c > 72) return kGXLocationIntegrityMedium;
  if (c > 64) return kGXLocationIntegrityLow;
  return kGXLocationIntegrityNone;
}

}  // namespace GXWifiLocationProvider_Type

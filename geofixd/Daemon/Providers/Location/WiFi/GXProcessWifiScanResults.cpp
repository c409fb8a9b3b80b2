#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResults.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "geofixd/Daemon/Providers/Location/WiFi/GXLocationCalculator.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXJsonClientLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

using GXWifiLocationProvider_Type::WifiLocationCalculatorType;
using GXWifiLocationProvider_Type::WifiLocationProviderHelpers;
using JsonRecord = GX::Log::JSON::object_ostream;
const auto kNoMembers = [](JsonRecord&) {};
constexpr const char* kCategory = "WIFI_LOCATION";

template <class F>
void json(int level, const char* function, const char* message, F members) {
  GX::Log::writeRecord(kCategory, level, function, 0, message, std::move(members));
}

bool on2GHz(int32_t channel) { return channel >= 1 && channel <= 14; }

std::vector<GXWifiAPLocation> values(const GXWifiAccessPointLocationMap& map) {
  std::vector<GXWifiAPLocation> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(entry.second);
  return out;
}

}  // namespace

std::tuple<std::vector<GXWifiAccessPoint>, GXWifiAccessPointLocationMap, bool>
GXProcessWifiScanResults::decideWhichAccessPointsNeedQLSRequest(const GXWifiAccessPoint& associatedAp,
                                                                const GXWifiAccessPointLocationMap& apLocations,
                                                                const std::vector<GXWifiAccessPoint>& scan,
                                                                bool forceQuery, time_point now) {
  const double nowSeconds = now.time_since_epoch().count();
  GXWifiAccessPointLocationMap withLocation;
  for (const auto& ap : scan) {
    auto it = apLocations.find(ap);
    if (it != apLocations.end() && it->second.isValid()) withLocation.emplace(ap, it->second);
  }
  std::vector<GXWifiAccessPoint> inQuery;
  for (const auto& ap : scan)
    if (!withLocation.count(ap)) inQuery.push_back(ap);
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Querying locations of access points that weren't found in memory.",
       [&](JsonRecord& r) { r.write("accessPointsInQuery", inQuery); });

  for (auto& [ap, location] : accessPointLocationService.findLocationsOfAccessPoints(inQuery, std::nullopt, now)) {
    if (location.isValid()) {
      withLocation.emplace(ap, location);
    } else {
      json(kGXLogWarning, __PRETTY_FUNCTION__, "Access Point with invalid location in QLS database.",
           [&](JsonRecord& r) { r.write("wifiApLocation", location); });
    }
  }

  std::vector<GXWifiAccessPoint> toQuery;
  if (forceQuery) {
    toQuery = scan;
    json(kGXLogStatus, __PRETTY_FUNCTION__, "Forcing query of all scanned results", kNoMembers);
  } else {
    for (const auto& ap : scan)
      if (!withLocation.count(ap)) toQuery.push_back(ap);
    for (const auto& [ap, location] : withLocation)
      if (nowSeconds - location.queryTimestamp > kRequeryAge) toQuery.push_back(ap);
    std::vector<GXWifiAccessPoint> kept;
    kept.reserve(toQuery.size());
    for (const auto& ap : toQuery) {
      if (on2GHz(ap.channel)) {
        kept.push_back(ap);
      } else {
        json(kGXLogStatus, __PRETTY_FUNCTION__, "Deciding not to query access point on non-2GHz channel.",
             [&](JsonRecord& r) { r.write("ap", ap); });
      }
    }
    toQuery = std::move(kept);
  }

  bool hasUnknownLocation = false;
  if (!associatedAp.mac.empty() && on2GHz(associatedAp.channel)) {
    const bool inScan = std::any_of(scan.begin(), scan.end(),
                                    [&](const GXWifiAccessPoint& ap) { return ap.mac == associatedAp.mac; });
    if (inScan) {
      auto it = withLocation.find(associatedAp);
      if (it == withLocation.end()) {
        hasUnknownLocation = true;
      } else {
        json(kGXLogStatus, __PRETTY_FUNCTION__,
             "Associated access point was found in wifi scan and has a valid location.",
             [&](JsonRecord& r) { r.write("ap", associatedAp, "wifiApLocation", it->second); });
      }
    }
    json(kGXLogStatus, __PRETTY_FUNCTION__, "Comparing associatedAP to wifi scan.",
         [&](JsonRecord& r) { r.write("associatedAP", associatedAp, "hasUnknownLocation", hasUnknownLocation); });
  }

  json(kGXLogStatus, __PRETTY_FUNCTION__, "Updating RSSI/Timestamp/Channel of access points in scan with location.",
       kNoMembers);
  for (auto& [ap, location] : withLocation) location.setScanData(ap.rssi, ap.channel, ap.timestamp);

  if (!associatedAp.mac.empty() && associatedAp.channel >= 1) toQuery.push_back(associatedAp);

  json(kGXLogStatus, __PRETTY_FUNCTION__, "Process scan results to select access points to use in calculation.",
       [&](JsonRecord& r) {
         r.write("accessPointsInScan", scan, "accessPointsToQuery", toQuery, "accessPointsInScanWithLocation",
                 values(withLocation));
       });
  return {std::move(toQuery), std::move(withLocation), hasUnknownLocation};
}

std::tuple<int32_t, GXTypeLocation> GXProcessWifiScanResults::calculateLocation(
    WifiLocationCalculatorType type, const std::vector<GXWifiAPLocation>& apCollection,
    const GXTypeLocation& lastFilteredLocation, time_point now) {
  const double nowSeconds = now.time_since_epoch().count();
  GXTypeLocation location;
  if (apCollection.empty()) {
    json(kGXLogStatus, __PRETTY_FUNCTION__, "No valid acceess points available to compute position.", kNoMembers);
    return {0, location};
  }
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Recalculating location.", [&](JsonRecord& r) {
    r.write("accessPointCollection", apCollection, "lastFilteredLocation", lastFilteredLocation);
  });
  int32_t n = 0;
  uint32_t pass = 0;
  if (type == WifiLocationCalculatorType::ReachRssi) {
    uint32_t numAps = 0;
    GXLocationCalculator::calculateWifiCentroidRssiMaxreach(apCollection, 90, 4, 4, 100.0, pass, numAps,
                                                            lastFilteredLocation, location, nowSeconds, 1000.0);
    n = static_cast<int32_t>(numAps);
  } else {
    uint32_t numPoints = 0;
    GXLocationCalculator::calculateWifiCentroidAltitude(apCollection, 90, 4, 4, 100.0, pass, numPoints, location);
    n = static_cast<int32_t>(numPoints) + 1;
  }
  int32_t confidence = 63 + 2 * n;
  if (lastFilteredLocation.horizontalAccuracy >= 0 && location.horizontalAccuracy >= 0 && n == 1) {
    thread_local GXDistanceCalc calc;
    if (calc.calculateDistance(lastFilteredLocation, location) <= kHintConfidenceDistance) ++confidence;
  }
  confidence = std::min(confidence, kMaxConfidence);
  location.confidence = confidence;
  location.lifespan = 9.0;
  location.timestamp = nowSeconds;
  location.type = kGXLocationTypeWiFi;
  location.integrity = static_cast<uint32_t>(WifiLocationProviderHelpers::confidenceLevel(location));
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Position calculation completed.",
       [&](JsonRecord& r) { r.write("computedLocation", location); });
  if (location.horizontalAccuracy >= 0 && location.horizontalAccuracy < kAccuracyFloor) {
    GXLOG("Generic", kGXLogStatus, "WIFI_LOC: floor wifi unc, %lf, %lf\n", location.horizontalAccuracy,
          kAccuracyFloor);
    location.horizontalAccuracy = kAccuracyFloor;
  }
  return {n, location};
}

std::tuple<bool, GXTypeLocation, int32_t, GXProcessWifiScanResults::WifiLocationState>
GXProcessWifiScanResults::processScanResults(const std::vector<GXWifiService_Type::AccessPoint>& scan,
                                             const WifiLocationState& state, time_point now, bool hasLocationClients,
                                             bool hasSpectatorClients, bool hasBystanderClients,
                                             int32_t allowTileDownload, bool inject, bool queryAllAps,
                                             bool isQueryLocationServer, bool iProd, int32_t emergencyTestAps,
                                             float desiredAccuracy) {
  const double nowSeconds = now.time_since_epoch().count();
  WifiLocationState s = state;
  // The in-memory cache is worked on in place: it becomes the new state's.
  GXWifiAccessPointLocationMap& cache = s.apLocations;
  const GXWifiAccessPoint associated = externalServices.getAssociatedAccessPoint().second;
  GXTileFileDownloadDetails details;
  details.cellIfCurrent = s.currentRequest.isAtypicalRequest();
  details.cellIfNotCurrent = false;
  details.redownload = s.currentRequest.isAtypicalRequest();
  details.timeout = -1.0;
  details.numNeighbors = 3;
  details.timestamp = nowSeconds;
  details.age = true;
  details.decompress = false;

  const bool forceQuery = queryAllAps || s.apQueryType > 0;
  GXLOG("Generic", kGXLogStatus, "WltStep, Process, aps, %lu, apsMap, %lu\n", static_cast<unsigned long>(scan.size()),
        static_cast<unsigned long>(cache.size()));
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Processing scan results", [&](JsonRecord& r) {
    r.write("wifiScan", scan, "forceQueryOfAllScannedAps", forceQuery, "wifiLocState", s);
  });

  auto [accessPointsToQuery, withLocation, hasUnknownLocation] =
      decideWhichAccessPointsNeedQLSRequest(associated, cache, scan, forceQuery, now);

  GXWifiAccessPointLocationMap withNoLocation;
  std::set<std::string> malformed;
  for (const auto& ap : scan) {
    if (withLocation.count(ap) || withNoLocation.count(ap)) continue;
    const auto mac = transit::GXMacAddress::tryFromColonSeparatedString(ap.mac);
    if (!mac.ok) {
      // The lookup already reported it; the rest of the scan is used.
      malformed.insert(ap.mac);
      continue;
    }
    GXWifiAPLocation location(mac.address);
    location.setScanData(ap.rssi, ap.channel, ap.timestamp);
    withNoLocation.emplace(ap, location);
  }
  GXWifiAccessPointLocationMap currentScanMap;
  for (const auto& ap : scan) {
    if (currentScanMap.count(ap)) continue;
    if (auto it = withLocation.find(ap); it != withLocation.end()) {
      currentScanMap.emplace(ap, it->second);
    } else if (auto other = withNoLocation.find(ap); other != withNoLocation.end()) {
      currentScanMap.emplace(ap, other->second);
    } else if (malformed.count(ap.mac)) {
      json(kGXLogWarning, __PRETTY_FUNCTION__, "Skipping access point with a malformed MAC address.",
           [&](JsonRecord& r) { r.write("ap", ap); });
    } else {
      json(kGXLogError, __PRETTY_FUNCTION__, "An access point in scan was not filtered properly",
           [&](JsonRecord& r) { r.write("ap", ap); });
    }
  }
  for (const auto& [ap, location] : currentScanMap) {
    cache.erase(ap);
    cache.emplace(ap, location);
  }
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Finished processing scan results in to subsets.", [&](JsonRecord& r) {
    r.write("currentScan", scan, "currentScanMap", GXWifiAccessPointLocationMapJson{currentScanMap},
            "accessPointsInScanWithLocation", GXWifiAccessPointLocationMapJson{withLocation},
            "accessPointsInScanWithNoLocation", GXWifiAccessPointLocationMapJson{withNoLocation}, "wifiLocState", s);
  });

  WifiLocationProviderHelpers::deleteStaleApsFromInMemoryCache(nowSeconds, kMaxApAge, cache);
  double maxApAge = kMaxApAge;
  if (s.currentRequest.isCpiRequest()) {
    json(kGXLogStatus, __PRETTY_FUNCTION__, "Using CPI. Will not use full scan cache we have, only most recent scan.",
         kNoMembers);
    maxApAge = kCpiMaxApAge;
    cache = currentScanMap;
  }

  std::vector<GXWifiAPLocation> valid, tooOld, unknown;
  int32_t inTiles = 0;
  for (const auto& [ap, location] : cache) {
    if (!location.isValid()) {
      unknown.push_back(location);
    } else if (std::fabs(nowSeconds - location.scanTimestamp) <= maxApAge) {
      valid.push_back(location);
      if (location.runtimeMetadata.locationWasFoundInTile) ++inTiles;
    } else {
      tooOld.push_back(location);
    }
  }
  GXLOG("Generic", kGXLogStatus, "WltStep, AP Lists, workWith, %lu, validLoc, %lu, tooOld, %lu, unknown, %lu, inTiles, %d\n",
        static_cast<unsigned long>(cache.size()), static_cast<unsigned long>(valid.size()),
        static_cast<unsigned long>(tooOld.size()), static_cast<unsigned long>(unknown.size()), inTiles);
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Made decision on which access points to use in calculation.",
       [&](JsonRecord& r) {
         r.write("apsWithValidLocation", valid, "apsTooOldToUse", tooOld, "apsWithUnknownLocation", unknown,
                 "associatedAp", associated, "maxApAgeInSeconds", maxApAge);
       });
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Client Status.", [&](JsonRecord& r) {
    r.write("hasLocationClients", hasLocationClients, "hasSpectatorClients", hasSpectatorClients,
            "hasBystanderClients", hasBystanderClients, "isQueryLocationServer", isQueryLocationServer,
            "apsWithKnownLocationsFoundInTiles", inTiles);
  });

  const GXTypeLocation hint = inject ? GXTypeLocation{} : s.lastFilteredLocation;
  const auto [n, fix] = calculateLocation(WifiLocationCalculatorType::ReachRssi, valid, hint, now);
  json(kGXLogStatus, __PRETTY_FUNCTION__, "Recalculated Location.", [&](JsonRecord& r) {
    r.write("calculatorType", WifiLocationCalculatorType::ReachRssi, "location", fix, "state", s);
  });
  GXLOG("Generic", kGXLogStatus, "WltStep, Fix, aps, %d, ll, %.2f, %.2f, hacc, %.1f\n", n, fix.coordinate.latitude,
        fix.coordinate.longitude, fix.horizontalAccuracy);

  const GXTypeLocation& filtered = s.lastFilteredLocation;
  if (fix.horizontalAccuracy < 0 && allowTileDownload != 0 && s.currentRequest.isCpiRequest() && scan.size() >= 5 &&
      filtered.horizontalAccuracy >= 0 && filtered.horizontalAccuracy < 600 && nowSeconds - filtered.timestamp < 12) {
    json(kGXLogStatus, __PRETTY_FUNCTION__, "Request wifi tile download during CPI.",
         [&](JsonRecord& r) { r.write("lastFilteredLocation", filtered); });
    externalServices.requestTileDownload(details, filtered.coordinate.latitude, filtered.coordinate.longitude);
  }

  s.lastCalculatedLocationKnownCount = static_cast<int32_t>(valid.size());
  s.lastCalculatedLocationUnKnownCount = static_cast<int32_t>(unknown.size());
  s.lastCalculatedLocation = fix;
  s.lastCalculatedLocationNumOfAPs = n;

  if (s.emergencyState > 1 && s.currentRequest.isEmergencyRequest()) {
    if (s.emergencyState == 4) {
      s.emergencyState = 5;
    } else if (s.emergencyState == 2) {
      s.emergencyState = 3;
    } else {
      GXLOG("Generic", kGXLogWarning, "TlurEmer, unexpected emergency state, processScanResult, %d\n",
            s.emergencyState);
    }
    const bool stop =
        WifiLocationProviderHelpers::isStopCriteriaSatisfied(s, true, iProd, emergencyTestAps, desiredAccuracy);
    if (s.emergencyState == 5 || stop) {
      WifiLocationProviderHelpers::resetWifiLocationUpdateRequest(s.currentRequest);
      s.emergencyState = 0;
      s.apQueryType = 0;
      GXLOG("Generic", kGXLogStatus, "TlurEmer, Emergency End\n");
    }
  }

  if (isQueryLocationServer) {
    const float ratio =
        unknown.empty() ? 0.0f : static_cast<float>(valid.size()) / static_cast<float>(unknown.size());
    bool isQueryNeeded = false;
    if (forceQuery) {
      isQueryNeeded = true;
      GXLOG("Generic", kGXLogWarning, "WIFI_LOC: query, forcing query, macAddressesToQuery, %lu\n",
            static_cast<unsigned long>(accessPointsToQuery.size()));
    } else if (inject) {
      isQueryNeeded = true;
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: query, injecting scan results\n");
    } else if (!associated.mac.empty() && on2GHz(associated.channel) && hasUnknownLocation) {
      isQueryNeeded = true;
      json(kGXLogStatus, __PRETTY_FUNCTION__, "Will query, unknown associated AP.",
           [&](JsonRecord& r) { r.write("associatedAP", associated); });
    } else if (s.currentRequest.isEmergencyRequest()) {
      isQueryNeeded =
          !WifiLocationProviderHelpers::isStopCriteriaSatisfied(s, true, iProd, emergencyTestAps, desiredAccuracy);
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: emergency query, %d\n", isQueryNeeded ? 1 : 0);
    } else if (WifiLocationProviderHelpers::isStopCriteriaSatisfied(s, false, iProd, emergencyTestAps,
                                                                    desiredAccuracy)) {
      json(kGXLogStatus, __PRETTY_FUNCTION__, "No query, stop criteria was met.",
           [&](JsonRecord& r) { r.write("result", n, "location", fix); });
    } else if (s.currentRequest.isValid() && s.currentRequest.isCpiRequest()) {
      json(kGXLogStatus, __PRETTY_FUNCTION__, "No query, CPI location request.",
           [&](JsonRecord& r) { r.write("result", n, "location", fix); });
    } else if (fix.horizontalAccuracy >= 0 && n >= 2 && ratio >= 1.0f) {
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: no query, knownToUnknownRatio, %.1f\n", static_cast<double>(ratio));
    } else if (valid.size() >= 4) {
    } else if (unknown.empty()) {
    } else {
      isQueryNeeded = true;
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: query, can't compute location\n");
    }

    const double sinceLastServerQuery = std::fabs(nowSeconds - s.lastServerQueryTimestamp);
    GXLOG("Generic", kGXLogStatus,
          "WIFI_LOC: knownToUnknownRatio, %.1lf, accessPointsToQuery.size, %lu, sinceLastServerQuery, %.2lf, "
          "isQueryNeeded, %d, inject, %d, forceQuery, %d, queryType, %d, reqType, %d\n",
          static_cast<double>(ratio), static_cast<unsigned long>(accessPointsToQuery.size()), sinceLastServerQuery,
          isQueryNeeded ? 1 : 0, inject ? 1 : 0, forceQuery ? 1 : 0, s.apQueryType, s.currentRequest.getType());

    const bool atypical = s.currentRequest.isAtypicalRequest();
    if (hasSpectatorClients || hasLocationClients || atypical) {
      if (sinceLastServerQuery < kMinQueryInterval && !inject && !atypical) {
        GXLOG("Generic", kGXLogStatus, "WIFI_LOC: no query, too soon, thresh, %.2lf\n", kMinQueryInterval);
      } else if (isQueryNeeded) {
        const bool useCache = s.apQueryType == 0;
        const bool queryNearbys = s.apQueryType != 1;
        json(kGXLogStatus, __PRETTY_FUNCTION__, "Querying locations of mac addresses.", [&](JsonRecord& r) {
          r.write("accessPointsToQuery", accessPointsToQuery, "useCache", useCache, "queryNearbys", queryNearbys);
        });
        const int32_t tag = externalServices.queryAccessPointLocations(accessPointsToQuery, useCache, queryNearbys);
        if (tag >= 0) {
          s.lastServerQueryTimestamp = nowSeconds;
          s.lastServerQueryTag = tag;
        }
      }
    } else {
      GXLOG("Generic", kGXLogStatus, "WIFI_LOC: no query, bystander-only, clients, %u\n",
            hasBystanderClients ? 1u : 0u);
    }
  } else {
    GXLOG("Generic", kGXLogWarning, "WIFI_LOC: ignoring wifi location server\n");
  }

  // A pass whose every weight vanished has a count but no fix: no location.
  const bool hasLocation = n != 0 && fix.horizontalAccuracy >= 0;
  return {hasLocation, fix, static_cast<int32_t>(valid.size()), std::move(s)};
}

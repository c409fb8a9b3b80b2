#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"

#include <cmath>
#include <string>

#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/device/DeviceInfo.h"

int32_t GXClientDictionaryUtilities::getClientType(const GXNameValuePair& entry) {
  if (entry.hasKey("BundleId")) {
    return entry.hasKey("Registered") || entry.hasKey("Authorized") || entry.hasKey("Authorization")
               ? kClientTypeApplication
               : kClientTypeUnknown;
  }
  std::string path;
  if (!entry.get("BundlePath", path, -1)) return kClientTypeUnknown;
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  // A bundle that others may rewrite declares nothing of itself: its kind
  // would authorize it always without the user being asked.
  const bool believed = GXClientManager_Type::isProtectedBundle(path);
  if (believed && cache.isSeekpoint(path.c_str())) return kClientTypeSeekpoint;
  int32_t type = kClientTypeBundle;
  if (believed) {
    if (cache.isHabitry(path.c_str())) {
      type = kClientTypeHabitry;
    } else if (cache.isEmergencyService(path.c_str())) {
      type = kClientTypeEmergencyService;
    } else if (cache.isSystemService(path.c_str())) {
      type = kClientTypeSystemService;
    }
  }
  return meetsRequiredCapabilities(path.c_str()) ? type : kClientTypeUnsupportedBundle;
}

GXVodeduzuZictionaryUtilitiesAuthorizationMask GXClientDictionaryUtilities::getAuthorizationMask(
    const GXNameValuePair& entry) {
  if (entry.hasKey("Authorization")) {
    // A stored mask that is no integer is no authorization: falling through
    // to the legacy "Authorized" or the client's kind would grant what the
    // user never chose.
    long long stored = 0;
    if (!entry.get("Authorization", stored, -1)) {
      GXLOG_ERROR("client entry's Authorization is not an integer; treating it as unset\n");
      return kGXAuthorizationMaskUnset;
    }
    switch (stored) {
      case 1:
        return kGXAuthorizationMaskNever;
      case 2:
        return kGXAuthorizationMaskWhenInUse;
      case 4:
        return kGXAuthorizationMaskAlways;
      default:
        return kGXAuthorizationMaskUnset;
    }
  }
  bool authorized = false;
  if (entry.get("Authorized", authorized, -1)) return authorized ? kGXAuthorizationMaskAlways : kGXAuthorizationMaskNever;
  switch (getClientType(entry)) {
    case kClientTypeSystemService:
    case kClientTypeSeekpoint:
    case kClientTypeHabitry:
    case kClientTypeEmergencyService:
      return kGXAuthorizationMaskAlways;
    default:
      return kGXAuthorizationMaskUnset;
  }
}

bool GXClientDictionaryUtilities::meetsRequiredCapabilities(const char* bundlePath) {
  if (!bundlePath) return true;
  plat::ValueRef capabilities = GXBundleKeyValueCache::instance().copyRequiredCapabilities(bundlePath);
  if (!capabilities) return true;
  for (const plat::ValueRef& capability : capabilities->elements()) {
    if (!capability->is(plat::Kind::String)) continue;
    plat::ValueRef answer = plat::device::copyAnswer(capability->str());
    if (!answer || !answer->is(plat::Kind::Boolean) || !answer->boolValue()) return false;
  }
  return true;
}

double GXClientDictionaryUtilities::getGracePeriod(int32_t graceKind) {
  switch (graceKind) {
    case 1:
      return 10.0;
    case 2:
      return 60.0;
    default:
      return 0.0;
  }
}

uint32_t GXClientDictionaryUtilities::getActiveServices(const GXNameValuePair& entry, int32_t graceKind, double now) {
  static constexpr struct {
    const char* start;
    const char* stop;
    uint32_t bit;
  } kPairs[] = {
      {"LocationTimeStarted", "LocationTimeStopped", kActiveLocation},
      {"RemoteLocationTimeStarted", "RemoteLocationTimeStopped", kActiveRemoteLocation},
      {"FenceTimeStarted", "FenceTimeStopped", kActiveFence},
      {"SignificantTimeStarted", "SignificantTimeStopped", kActiveSignificantChange},
      {"VisitTimeStarted", "VisitTimeStopped", kActiveVisit},
      {"RangeTimeStarted", "RangeTimeStopped", kActiveRange},
      {"BeaconRegionTimeStarted", "BeaconRegionTimeStopped", kActiveBeaconRegion},
  };
  GXVodeduzuZictionaryUtilitiesAuthorizationMask mask = getAuthorizationMask(entry);
  double grace = (mask & (kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways)) ? getGracePeriod(graceKind) : -1;
  double quit = 0;
  bool hasQuit = entry.get("AppSwitcherQuitAppTime", quit, -1);
  uint32_t active = 0;
  for (const auto& pair : kPairs) {
    double start = 0, stop = 0;
    bool hasStart = entry.get(pair.start, start, -1);
    bool hasStop = entry.get(pair.stop, stop, -1);
    if (hasStart && hasStop && start > stop) hasStop = false;  // restarted after its last stop
    bool on = hasStart && !hasStop;
    if (!on && grace > 0 && hasStop && !(hasQuit && quit < now && stop < quit + 1) && std::fabs(stop - now) < grace) {
      on = true;
    }
    if (on) active |= pair.bit;
  }
  return active;
}

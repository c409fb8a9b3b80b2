/*
 * Answers questions about one stored client entry from its keys alone, keeping no state between
 * calls. The authorization mask comes from a stored value first and falls back to the client's
 * kind, which for location bundles is read from the bundle cache. The activity questions all walk
 * the one table of start and stop keys and share a single reading of each pair, so they agree on
 * what counts as running. Only the active-services question also consults the mask, because grace
 * after a stop is given to authorized clients alone.
 */
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"

#include <array>
#include <cmath>
#include <string>

#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/device/DeviceInfo.h"

// "BundleId" is tested first and settles the matter: an entry that has it is an application or
// unknown, and its "BundlePath", if there is one, is not read. So no such entry can reach the
// bundle kinds that are authorized by default.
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
  // This kind returns before the capability check at the end, so a missing capability cannot turn
  // it into an unsupported bundle. The kinds below do go through that check and lose their default
  // authorization when it fails.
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

// The first source that decides wins: "Authorization", then "Authorized", then the client's kind.
// An "Authorization" key that is present ends the search whatever it holds, so a stored 0 gives
// unset even beside an "Authorized" of true.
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
    // Only single values are accepted. Combined bits such as 3 or 6 read as unset rather than as
    // the wider of the two.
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
  // Reached when neither key gave an answer. Applications, plain bundles and unsupported ones stay
  // unset here.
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
  // Elements that are not strings are skipped, so they cannot fail the bundle. A string fails it
  // when its answer is absent, is not a boolean or is false; a numeric 1 is therefore not enough.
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

namespace {

// The service pairs in evaluation order, with their active-services bits.
// The keys are kept as strings: a C-string key is checked for UTF-8 and
// copied on every lookup, and these are looked up for each record of every
// indicator evaluation.
struct ServicePair {
  std::string start;
  std::string stop;
  uint32_t bit;
};
const std::array<ServicePair, 7>& servicePairs() {
  static const std::array<ServicePair, 7> pairs{{
      {"LocationTimeStarted", "LocationTimeStopped", GXClientDictionaryUtilities::kActiveLocation},
      {"RemoteLocationTimeStarted", "RemoteLocationTimeStopped", GXClientDictionaryUtilities::kActiveRemoteLocation},
      {"FenceTimeStarted", "FenceTimeStopped", GXClientDictionaryUtilities::kActiveFence},
      {"SignificantTimeStarted", "SignificantTimeStopped", GXClientDictionaryUtilities::kActiveSignificantChange},
      {"VisitTimeStarted", "VisitTimeStopped", GXClientDictionaryUtilities::kActiveVisit},
      {"RangeTimeStarted", "RangeTimeStopped", GXClientDictionaryUtilities::kActiveRange},
      {"BeaconRegionTimeStarted", "BeaconRegionTimeStopped", GXClientDictionaryUtilities::kActiveBeaconRegion},
  }};
  return pairs;
}

// A pair's start and stop; a stop before the start (a restart) reads as none.
struct PairTimes {
  bool hasStart = false;
  bool hasStop = false;
  double start = 0;
  double stop = 0;
  bool running() const { return hasStart && !hasStop; }
};

// The stop is dropped only when the start is strictly later: start 100 with stop 90 is running,
// start 100 with stop 100 is stopped. Callers must check hasStop before trusting the stop time,
// which keeps its value after being dropped.
PairTimes timesOf(const GXNameValuePair& entry, const ServicePair& pair) {
  PairTimes times;
  times.hasStart = entry.get(pair.start, times.start, -1);
  times.hasStop = entry.get(pair.stop, times.stop, -1);
  if (times.hasStart && times.hasStop && times.start > times.stop) times.hasStop = false;
  return times;
}

// Narrower than the set in hasRegionMonitoringTimes: significant-change and visit times count
// there as region monitoring, yet still count as use in copyLastUseDate.
bool isRegionPair(const ServicePair& pair) {
  return pair.bit == GXClientDictionaryUtilities::kActiveFence ||
         pair.bit == GXClientDictionaryUtilities::kActiveBeaconRegion;
}

}  // namespace

bool GXClientDictionaryUtilities::isActive(const GXNameValuePair& entry) {
  // Without grace the time does not matter.
  return getActiveServices(entry, 0, 0) != 0;
}

bool GXClientDictionaryUtilities::hasRegionMonitoringTimes(const GXNameValuePair& entry) {
  constexpr uint32_t kRegionMonitoring = kActiveFence | kActiveSignificantChange | kActiveVisit | kActiveBeaconRegion;
  for (const ServicePair& pair : servicePairs()) {
    // Presence of either key is enough, so a service that stopped long ago still counts.
    if ((pair.bit & kRegionMonitoring) && (entry.hasKey(pair.start) || entry.hasKey(pair.stop))) return true;
  }
  return false;
}

std::optional<double> GXClientDictionaryUtilities::copyLatestStartDate(const GXNameValuePair& entry) {
  std::optional<double> latest;
  for (const ServicePair& pair : servicePairs()) {
    const PairTimes times = timesOf(entry, pair);
    if (times.running() && (!latest || times.start > *latest)) latest = times.start;
  }
  return latest;
}

std::optional<double> GXClientDictionaryUtilities::copyLastUseDate(const GXNameValuePair& entry, double now) {
  std::optional<double> latest;
  for (const ServicePair& pair : servicePairs()) {
    if (isRegionPair(pair)) continue;
    const PairTimes times = timesOf(entry, pair);
    // One running service settles the answer, so stops found earlier in the walk no longer matter.
    if (times.running()) return now;
    if (times.hasStop && (!latest || times.stop > *latest)) latest = times.stop;
  }
  return latest;
}

uint32_t GXClientDictionaryUtilities::getActiveServices(const GXNameValuePair& entry, int32_t graceKind, double now) {
  GXVodeduzuZictionaryUtilitiesAuthorizationMask mask = getAuthorizationMask(entry);
  // Without authorization the grace is -1, which fails the test for a positive grace below just as
  // kind 0 does. Services that are running are reported whatever the mask says.
  double grace = (mask & (kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways)) ? getGracePeriod(graceKind) : -1;
  double quit = 0;
  static const std::string kQuitKey = "AppSwitcherQuitAppTime";
  bool hasQuit = entry.get(kQuitKey, quit, -1);
  uint32_t active = 0;
  for (const ServicePair& pair : servicePairs()) {
    const PairTimes times = timesOf(entry, pair);
    bool on = times.running();
    const double stop = times.stop;
    // With now 1000 and kind 1, a stop at 995 is within 10 seconds. A quit at 994.5 cancels that,
    // since 995 is below 995.5; a quit at 993 does not, since 995 is past 994. The comparison with
    // the grace is strict, so a stop at 990 is already out, and a stop slightly ahead of now is
    // treated like one equally far behind. A quit at or after now is ignored.
    if (!on && grace > 0 && times.hasStop && !(hasQuit && quit < now && stop < quit + 1) &&
        std::fabs(stop - now) < grace) {
      on = true;
    }
    if (on) active |= pair.bit;
  }
  return active;
}

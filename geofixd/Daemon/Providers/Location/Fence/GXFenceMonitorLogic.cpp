/*
 * Turns one fix and a fence's last status into a new status, and works out the technologies that
 * fence needs next. The fix's type becomes a class, the class gives the accuracy to count with,
 * and that accuracy bends the radii and shortens the distance; comparing these yields a candidate
 * that the class may still veto. The accuracy has to come first, since both later steps take it as
 * input. The public step methods run the same helpers from a raw type. Nothing is written to the
 * fence's record: the caller stores the returned status, on which the next decision's hysteresis
 * depends.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"

#include <algorithm>
#include <cstdio>

#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXFenceManager_Type;

namespace {

enum class LocationClass { kOther, kSatellite, kWifi, kCell, kLac, kIndoor };

LocationClass classOf(int32_t type) {
  switch (type) {
    case kGXLocationTypeGPS:
    case kGXLocationTypeNMEA:
    case kGXLocationTypeAccessory:
    case kGXLocationTypeGPSCoarse: return LocationClass::kSatellite;
    case kGXLocationTypeWiFi:
    case kGXLocationTypeSkyhook: return LocationClass::kWifi;
    case kGXLocationTypeCell: return LocationClass::kCell;
    case kGXLocationTypeLAC: return LocationClass::kLac;
    case kGXLocationTypeCrowfoot: return LocationClass::kIndoor;
    default: return LocationClass::kOther;
  }
}

// Wi-Fi power bounds a satellite fix's accuracy from below (and a coarse one
// at 100 m for an outside fence); cell and location-area fixes count as 3.5 km.
constexpr double kMinimumWifiPoweredAccuracy = 65.0;
constexpr double kCoarseOutsideAccuracy = 100.0;
constexpr double kWifiTrustedAccuracy = 150.0;
constexpr double kCellAccuracy = 3500.0;
// Large fences: both radii move by the accuracy and this margin.
constexpr double kLargeFenceMargin = 500.0;

// The three steps of the decision, over the class computed once.
inline double adjustedAccuracy(LocationClass cls, const GXTypeLocation& location, int32_t lastStatus,
                               bool isWifiPowered) {
  const double accuracy = location.horizontalAccuracy;
  switch (cls) {
    case LocationClass::kSatellite: {
      double a = accuracy;
      // The value stays the fix's own accuracy unless there is a controller to replace it. The
      // lambda holds references to locals, so the call has to finish before this function goes on.
      GXGpsController::doSync([&](GXGpsController* gps) {
        if (gps) a = gps->adjustLocation(location).horizontalAccuracy;
      });
      if (!isWifiPowered) return a;
      // Here a poor accuracy is lowered, not raised: 3000 m becomes 100 m, so an outside fence has
      // 50 m taken off its distance instead of 1500 m.
      if (a >= kCoarseOutsideAccuracy && lastStatus == kFenceStatusOutside) return kCoarseOutsideAccuracy;
      return std::max(a, kMinimumWifiPoweredAccuracy);
    }
    case LocationClass::kWifi:
      // Once inside, the reported accuracy counts: 120 m shortens the distance by 144 m, so a 200
      // m fence is left beyond 344 m, where 65 m would end it beyond 278 m.
      if (lastStatus == kFenceStatusInside) return accuracy;
      // The limit is inclusive: 150 m counts as 65 m, while 151 m stays 151 m.
      return accuracy > kWifiTrustedAccuracy ? accuracy : kMinimumWifiPoweredAccuracy;
    case LocationClass::kCell:
    case LocationClass::kLac: return kCellAccuracy;
    case LocationClass::kIndoor: return 3 * accuracy;
    case LocationClass::kOther: break;
  }
  return accuracy;
}

// These run for every monitored fence at every fix: what depends on the
// class (the same for all fences of one fix) is chosen by branches, what
// depends on each fence's status (which varies from fence to fence) by
// selects, so that the processor does not mispredict on it.
inline void adjustRadii(double& entry, double& exit, bool large, bool isWifiPowered, int32_t lastStatus,
                        LocationClass cls, double a) {
  const bool inside = lastStatus == kFenceStatusInside;
  const bool outside = lastStatus == kFenceStatusOutside;
  const bool decided = inside || outside;
  if (large) {
    // With a radius of 8000 and a of 10 both radii become 8510 inside, 7490 outside and 7990 while
    // undecided, so the gap between leaving and entering comes from the status, not from two
    // different radii.
    const double shift = inside ? a + kLargeFenceMargin : outside ? -(a + kLargeFenceMargin) : -a;
    entry += shift;
    exit += shift;
  } else {
    // Exit margins once the status is known, and while it is not.
    double decidedMargin = 0;
    double undecidedMargin = 0;
    switch (cls) {
      case LocationClass::kSatellite:
      case LocationClass::kIndoor: decidedMargin = isWifiPowered ? 30 : 100; break;
      // Both radii stay equal for Wi-Fi; its hysteresis comes from the accuracy and the distance
      // factor alone.
      case LocationClass::kWifi: break;
      case LocationClass::kCell:
        // With power the margin contains a because adjustedDistance then leaves the distance
        // whole: a 200 m fence is left beyond 200 + 3500 + 10000 = 13700 m. Without power the
        // distance loses 3500 m instead, and the limit is 200 + 1000 + 3500 = 4700 m.
        decidedMargin = isWifiPowered ? a + 10000 : 1000;
        undecidedMargin = isWifiPowered ? a + 7000 : 0;
        break;
      case LocationClass::kLac:
        decidedMargin = a + (isWifiPowered ? 10000 : 20000);
        undecidedMargin = isWifiPowered ? a + 7000 : 0;
        break;
      case LocationClass::kOther:
        if (decided) GXLOG_ERROR("A new location class must have been added\n");
        break;
    }
    exit += decided ? decidedMargin : undecidedMargin;
  }
  // The negated comparison turns NaN into 0 as well as a negative radius. An outside fence of 7000
  // m with a of 8000 gives 7000 - 8500 = -1500, hence 0, and no distance is below that.
  if (!(entry > 0)) entry = 0;
  if (!(exit > 0)) exit = 0;
}

inline double adjustedDistance(double d, double a, LocationClass cls, int32_t lastStatus, bool large,
                               bool isWifiPowered) {
  // The radii of a large fence already contain the accuracy; taking it off the distance too would
  // count it twice.
  if (large) return d;
  double factor = 1.0;
  switch (cls) {
    case LocationClass::kSatellite:
    case LocationClass::kWifi:
    case LocationClass::kIndoor:
      // The larger factor delays an exit, the smaller one an entry. With a of 10, 204 m becomes
      // 192 m inside, 199 m outside and 194 m while undecided.
      factor = lastStatus == kFenceStatusInside ? 1.2 : lastStatus == kFenceStatusOutside ? 0.5 : 1.0;
      break;
    case LocationClass::kCell:
    case LocationClass::kLac:
      if (isWifiPowered) return d;
      break;
    case LocationClass::kOther: GXLOG_ERROR("Must be a new location type\n"); break;
  }
  // Stops at 0 when the accuracy reaches past the centre: an unpowered cell fix at 100 m gives 0,
  // not -3400.
  return factor * a > d ? 0 : d - factor * a;
}

// Whether the FENCE records at STATUS are written (the level check of
// GXLogIsEnabled, inline: a call would make the decision save and restore
// its registers for every fence).
bool statusRecordsLogged() {
  // The pointer is fetched once but the level is asked on each call, so a new level takes hold
  // with the next decision.
  static GXLog* const log = GXLog::instance();
  return log->isEnabled(kGXLogStatus);
}

// The decision's records, out of its way: it runs for every fence at every fix.
[[gnu::cold, gnu::noinline]] void logDecision(const char* function, const Fence& fence, LocationClass cls,
                                              bool isWifiPowered, double d, double entry, double exit,
                                              double adjDist, double a, const GXTypeLocation& location) {
  // At most one class letter appears; kOther leaves five dots. Only the accuracy is taken from the
  // location, not its coordinates.
  GXLogPrint("FENCE", false, kGXLogStatus, function,
             "Fence: getStatusFromLocation, %s, fix, %c%c%c%c%c, isWifiPowered, %d,  effectiveDistance, %.2lf, "
             "distance, %.1f, entryRadius, %.1f, exitRadius, %.1f, adjDist, %.1lf, adjHorAcc, %.1lf, origHorAcc, "
             "%.1lf\n",
             fence.label().c_str(), cls == LocationClass::kSatellite ? 'G' : '.',
             cls == LocationClass::kIndoor ? 'P' : '.', cls == LocationClass::kWifi ? 'W' : '.',
             cls == LocationClass::kCell ? 'C' : '.', cls == LocationClass::kLac ? 'L' : '.', isWifiPowered ? 1 : 0,
             fence.effectiveDistance, d, entry, exit, adjDist, a, location.horizontalAccuracy);
}

[[gnu::cold, gnu::noinline]] void logOutcome(const char* function, const Fence& fence, FenceStatus last,
                                             FenceStatus result, double d) {
  if (result != last && result == kFenceStatusInside) {
    GXLogPrint("FENCE", false, kGXLogStatus, function, "Fence status changed to Inside, distToCenter, %.1lf, %s\n", d,
               fence.label().c_str());
  } else if (result != last && result == kFenceStatusOutside) {
    GXLogPrint("FENCE", false, kGXLogStatus, function, "Fence status changed to Outside, distToCenter, %.1lf, %s\n",
               d, fence.label().c_str());
  } else {
    GXLogPrint("FENCE", false, kGXLogStatus, function, "Fence status remained unchanged, distToCenter, %.1lf, %s\n",
               d, fence.label().c_str());
  }
}

}  // namespace

bool GXFenceMonitorLogic::isLarge(const Fence& fence) { return fence.effectiveDistance >= kLargeFenceRadius; }

// A fence between 400 m and 7000 m is neither fine nor large, so it gets neither the Wi-Fi step
// nor the opportunistic answer.
bool GXFenceMonitorLogic::isFine(const Fence& fence) {
  return fence.effectiveDistance <= kFineFenceRadius && fence.referenceFrame != 2;
}

double GXFenceMonitorLogic::getAdjustedHorizontalAccuracy(int32_t type, const GXTypeLocation& location,
                                                          int32_t lastStatus, bool isWifiPowered) const {
  return adjustedAccuracy(classOf(type), location, lastStatus, isWifiPowered);
}

// Expects a as getAdjustedHorizontalAccuracy returns it and both radii preset to the effective
// radius, since the shifts are added to what is there.
void GXFenceMonitorLogic::adjustEntryExitRadius(double& entry, double& exit, bool large, bool isWifiPowered,
                                                int32_t lastStatus, int32_t type, double a) const {
  adjustRadii(entry, exit, large, isWifiPowered, lastStatus, classOf(type), a);
}

double GXFenceMonitorLogic::adjustDistanceToFenceCenter(double d, double a, int32_t type, int32_t lastStatus,
                                                        bool large, bool isWifiPowered) const {
  return adjustedDistance(d, a, classOf(type), lastStatus, large, isWifiPowered);
}

FenceStatus GXFenceMonitorLogic::getStatusFromLocation(const GXTypeLocation& location, MonitoredFencesIter it,
                                                       double d, bool isWifiPowered) const {
  const Fence& fence = it->first;
  const auto last = static_cast<FenceStatus>(it->second.lastStatus);
  const int32_t type = location.type;
  if (type == kGXLocationTypeUnknown) {
    // The location's text holds its coordinates: the log file only.
    if (GXLogIsEnabled("Generic", kGXLogError)) {
      GXLogPrint("Generic", true, kGXLogError, __PRETTY_FUNCTION__, "Fence: location, why are you unknown?, %s\n",
                 GXTypeLocationDescription(location).c_str());
    }
    return last;
  }
  // These types have no class of their own. Let through, they would log an error in the later
  // steps and still be compared with the radii.
  if (type == kGXLocationTypeMCC || type > kGXLocationTypeCrowfoot) return last;

  // One look at the level for every record of the decision, asked before
  // the decision's values are live: none has to be kept across the call.
  const bool logged = statusRecordsLogged();
  const LocationClass cls = classOf(type);
  const double a = adjustedAccuracy(cls, location, last, isWifiPowered);
  // A negative accuracy would lengthen the distance instead of shortening it and could push a
  // fence out.
  if (a < 0) return last;
  const double radius = fence.effectiveDistance;
  const bool large = radius >= kLargeFenceRadius;
  double entry = radius;
  double exit = radius;
  adjustRadii(entry, exit, large, isWifiPowered, last, cls, a);
  const double adjDist = adjustedDistance(d, a, cls, last, large, isWifiPowered);

  if (logged) logDecision(__PRETTY_FUNCTION__, fence, cls, isWifiPowered, d, entry, exit, adjDist, a, location);

  // The single & evaluates both comparisons without a branch, which suits the selects below. Both
  // are strict, so a distance equal to a radius changes nothing, and as exit is never below entry
  // the two cannot hold together.
  const bool enters = (adjDist < entry) & (last != kFenceStatusInside);
  const bool exits = (adjDist > exit) & (last != kFenceStatusOutside);
  FenceStatus candidate = enters ? kFenceStatusInside : exits ? kFenceStatusOutside : last;
  // A location-area fix can only end an inside status of a fence under
  // 7000 m; a cell fix never makes an entry.
  if (cls == LocationClass::kLac && (large || last != kFenceStatusInside)) candidate = last;
  // Needed because the 3500 m accuracy can shorten the distance to 0, which is below the entry
  // radius. An exit decided by a cell fix still stands.
  if (cls == LocationClass::kCell && candidate == kFenceStatusInside) candidate = last;

  // The candidate is the result: a change to it, or the last status again.
  if (logged) logOutcome(__PRETTY_FUNCTION__, fence, last, candidate, d);
  return candidate;
}

// Climbs from coarse to fine, adding each offered technology before asking its test, so the answer
// keeps the coarser ones that did not suffice.
int32_t GXFenceMonitorLogic::getRequiredTechLevel(MonitoredFencesIter it, const GXTypeLocation& location,
                                                  int32_t available, const SufficiencyTest& lacTest,
                                                  const SufficiencyTest& cellTest,
                                                  const SufficiencyTest& wifiTest) const {
  const Fence& fence = it->first;
  const FenceMonitoringStatus& status = it->second;
  constexpr uint64_t kConservativeEntry = kMonitorFlagNotifyOnEntry | kMonitorFlagConservativeEntry;
  int32_t result = 0;
  // Both flag bits have to be set; either alone does not ask for settled monitoring. The bit is
  // added whether or not it is in available.
  if ((fence.monitorFlags & kConservativeEntry) == kConservativeEntry && status.lastStatus == kFenceStatusInside &&
      status.settledInsideStatus != 2) {
    result = kFenceMonitoringSettled;
  }
  // No test is asked on this path. A large fence without the opportunistic offer goes on below and
  // ends at cell at the latest, apart from tracking, because it is not fine.
  if ((available & kFenceMonitoringOpportunistic) && isLarge(fence)) {
    GXLOG("Generic", kGXLogStatus, "Fence: fence, %s, is large, requesting, kFenceMonitoringOpportunistic\n",
          fence.label().c_str());
    return result | kFenceMonitoringOpportunistic;
  }
  if (available & kFenceMonitoringLac) {
    result |= kFenceMonitoringLac;
    if (lacTest(fence, location)) return result;
  }
  if (available & kFenceMonitoringCell) {
    result |= kFenceMonitoringCell;
    if (cellTest(fence, location)) return result;
  }
  if (isFine(fence) && (available & kFenceMonitoringWifi)) {
    result |= kFenceMonitoringWifi;
    if (wifiTest(fence, location)) return result;
  }
  // Reached when no test that was asked sufficed; tracking is added only if the caller offered it.
  return result | (available & kFenceMonitoringTracking);
}

std::string GXFenceMonitorLogic::techOptionsToString(int32_t mask) {
  static constexpr char kLetters[] = "LCWTPS";
  std::string out(6, '.');
  for (int bit = 0; bit < 6; ++bit) {
    // Letter and bit share an index, so the letters have to follow the enum's bit order; bits
    // above the sixth are dropped.
    if (mask & (1 << bit)) out[bit] = kLetters[bit];
  }
  return out;
}

std::string GXFenceMonitorLogic::FenceMonitoringStatus::description() const {
  char text[512];
  // snprintf cuts the text at the buffer's size and still terminates it. The temporary string
  // behind activeTech lives until the call ends.
  std::snprintf(text, sizeof text,
                "lastStatus, %s, started, %d, monitoring settled, %d, activeTech, %s, lastDistance, %.1f, "
                "lastTechCheckDis, %.1f, lastLocCheck, %.1f, settledInsideStatus, %d",
                statusName(lastStatus), started ? 1 : 0, monitoringSettled ? 1 : 0,
                techOptionsToString(activeTech).c_str(), lastDistance, lastTechCheckDis, lastLocCheck,
                settledInsideStatus);
  return text;
}

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"

#include <algorithm>
#include <cstdio>

#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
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

}  // namespace

bool GXFenceMonitorLogic::isLarge(const Fence& fence) { return fence.effectiveDistance >= kLargeFenceRadius; }

bool GXFenceMonitorLogic::isFine(const Fence& fence) {
  return fence.effectiveDistance <= kFineFenceRadius && fence.referenceFrame != 2;
}

double GXFenceMonitorLogic::getAdjustedHorizontalAccuracy(int32_t type, const GXTypeLocation& location,
                                                          int32_t lastStatus, bool isWifiPowered) const {
  const double accuracy = location.horizontalAccuracy;
  switch (classOf(type)) {
    case LocationClass::kSatellite: {
      double a = accuracy;
      GXGpsController::doSync([&](GXGpsController* gps) {
        if (gps) a = gps->adjustLocation(location).horizontalAccuracy;
      });
      if (!isWifiPowered) return a;
      if (a >= kCoarseOutsideAccuracy && lastStatus == kFenceStatusOutside) return kCoarseOutsideAccuracy;
      return std::max(a, kMinimumWifiPoweredAccuracy);
    }
    case LocationClass::kWifi:
      if (lastStatus == kFenceStatusInside) return accuracy;
      return accuracy > kWifiTrustedAccuracy ? accuracy : kMinimumWifiPoweredAccuracy;
    case LocationClass::kCell:
    case LocationClass::kLac: return kCellAccuracy;
    case LocationClass::kIndoor: return 3 * accuracy;
    case LocationClass::kOther: break;
  }
  return accuracy;
}

void GXFenceMonitorLogic::adjustEntryExitRadius(double& entry, double& exit, bool large, bool isWifiPowered,
                                                int32_t lastStatus, int32_t type, double a) const {
  const bool decided = lastStatus == kFenceStatusInside || lastStatus == kFenceStatusOutside;
  if (large) {
    if (lastStatus == kFenceStatusOutside) {
      entry -= a + kLargeFenceMargin;
      exit -= a + kLargeFenceMargin;
    } else if (lastStatus == kFenceStatusInside) {
      entry += a + kLargeFenceMargin;
      exit += a + kLargeFenceMargin;
    } else {
      entry -= a;
      exit -= a;
    }
  } else if (decided) {
    switch (classOf(type)) {
      case LocationClass::kSatellite:
      case LocationClass::kIndoor: exit += isWifiPowered ? 30 : 100; break;
      case LocationClass::kWifi: break;
      case LocationClass::kCell: exit += isWifiPowered ? a + 10000 : 1000; break;
      case LocationClass::kLac: exit += a + (isWifiPowered ? 10000 : 20000); break;
      case LocationClass::kOther: GXLOG_ERROR("A new location class must have been added\n"); break;
    }
  } else if (isWifiPowered && (classOf(type) == LocationClass::kCell || classOf(type) == LocationClass::kLac)) {
    exit += a + 7000;
  }
  if (!(entry > 0)) entry = 0;
  if (!(exit > 0)) exit = 0;
}

double GXFenceMonitorLogic::adjustDistanceToFenceCenter(double d, double a, int32_t type, int32_t lastStatus,
                                                        bool large, bool isWifiPowered) const {
  if (large) return d;
  double factor = 1.0;
  switch (classOf(type)) {
    case LocationClass::kSatellite:
    case LocationClass::kWifi:
    case LocationClass::kIndoor:
      if (lastStatus == kFenceStatusInside) factor = 1.2;
      if (lastStatus == kFenceStatusOutside) factor = 0.5;
      break;
    case LocationClass::kCell:
    case LocationClass::kLac:
      if (isWifiPowered) return d;
      break;
    case LocationClass::kOther: GXLOG_ERROR("Must be a new location type\n"); break;
  }
  return factor * a > d ? 0 : d - factor * a;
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
  if (type == kGXLocationTypeMCC || type > kGXLocationTypeCrowfoot) return last;

  const double a = getAdjustedHorizontalAccuracy(type, location, last, isWifiPowered);
  if (a < 0) return last;
  const double radius = fence.effectiveDistance;
  const bool large = radius >= kLargeFenceRadius;
  double entry = radius;
  double exit = radius;
  adjustEntryExitRadius(entry, exit, large, isWifiPowered, last, type, a);
  const double adjDist = adjustDistanceToFenceCenter(d, a, type, last, large, isWifiPowered);

  const LocationClass cls = classOf(type);
  if (GXLogIsEnabled("FENCE", kGXLogStatus)) {
    GXLogPrint("FENCE", false, kGXLogStatus, __PRETTY_FUNCTION__,
               "Fence: getStatusFromLocation, %s, fix, %c%c%c%c%c, isWifiPowered, %d,  effectiveDistance, %.2lf, "
               "distance, %.1f, entryRadius, %.1f, exitRadius, %.1f, adjDist, %.1lf, adjHorAcc, %.1lf, origHorAcc, "
               "%.1lf\n",
               fence.label().c_str(), cls == LocationClass::kSatellite ? 'G' : '.',
               cls == LocationClass::kIndoor ? 'P' : '.', cls == LocationClass::kWifi ? 'W' : '.',
               cls == LocationClass::kCell ? 'C' : '.', cls == LocationClass::kLac ? 'L' : '.', isWifiPowered ? 1 : 0,
               radius, d, entry, exit, adjDist, a, location.horizontalAccuracy);
  }

  FenceStatus candidate = last;
  if (adjDist < entry && last != kFenceStatusInside) {
    candidate = kFenceStatusInside;
  } else if (adjDist > exit && last != kFenceStatusOutside) {
    candidate = kFenceStatusOutside;
  }
  // A location-area fix can only end an inside status of a fence under
  // 7000 m; a cell fix never makes an entry.
  if (cls == LocationClass::kLac && (large || last != kFenceStatusInside)) candidate = last;
  if (cls == LocationClass::kCell && candidate == kFenceStatusInside) candidate = last;

  if (last != kFenceStatusInside && candidate == kFenceStatusInside) {
    GXLOG("FENCE", kGXLogStatus, "Fence status changed to Inside, distToCenter, %.1lf, %s\n", d,
          fence.label().c_str());
    return kFenceStatusInside;
  }
  if (candidate == kFenceStatusOutside && last != kFenceStatusOutside) {
    GXLOG("FENCE", kGXLogStatus, "Fence status changed to Outside, distToCenter, %.1lf, %s\n", d,
          fence.label().c_str());
    return kFenceStatusOutside;
  }
  GXLOG("FENCE", kGXLogStatus, "Fence status remained unchanged, distToCenter, %.1lf, %s\n", d,
        fence.label().c_str());
  return last;
}

int32_t GXFenceMonitorLogic::getRequiredTechLevel(MonitoredFencesIter it, const GXTypeLocation& location,
                                                  int32_t available, const SufficiencyTest& lacTest,
                                                  const SufficiencyTest& cellTest,
                                                  const SufficiencyTest& wifiTest) const {
  const Fence& fence = it->first;
  const FenceMonitoringStatus& status = it->second;
  constexpr uint64_t kConservativeEntry = kMonitorFlagNotifyOnEntry | kMonitorFlagConservativeEntry;
  int32_t result = 0;
  if ((fence.monitorFlags & kConservativeEntry) == kConservativeEntry && status.lastStatus == kFenceStatusInside &&
      status.settledInsideStatus != 2) {
    result = kFenceMonitoringSettled;
  }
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
  return result | (available & kFenceMonitoringTracking);
}

std::string GXFenceMonitorLogic::techOptionsToString(int32_t mask) {
  static constexpr char kLetters[] = "LCWTPS";
  std::string out(6, '.');
  for (int bit = 0; bit < 6; ++bit) {
    if (mask & (1 << bit)) out[bit] = kLetters[bit];
  }
  return out;
}

std::string GXFenceMonitorLogic::FenceMonitoringStatus::description() const {
  char text[512];
  std::snprintf(text, sizeof text,
                "lastStatus, %s, started, %d, monitoring settled, %d, activeTech, %s, lastDistance, %.1f, "
                "lastTechCheckDis, %.1f, lastLocCheck, %.1f, settledInsideStatus, %d",
                statusName(lastStatus), started ? 1 : 0, monitoringSettled ? 1 : 0,
                techOptionsToString(activeTech).c_str(), lastDistance, lastTechCheckDis, lastLocCheck,
                settledInsideStatus);
  return text;
}

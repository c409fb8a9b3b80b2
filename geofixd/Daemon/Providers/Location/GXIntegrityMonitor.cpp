/*
 * Judges each location fix by asking whether the device could have travelled from the latest fixes
 * of other source types in the time between. Motion updates build a history of activities, which
 * is turned into an average speed and then into a distance bound. updateIM compares a fix with the
 * stored references, grades its reliability in fSources, and stores it as a reference if its
 * type's rule allows. A poorly graded fix is then either reported through a true result or given a
 * larger horizontal accuracy. Histories keep the newest entry at the front, and both motion
 * updates and fixes are expected in rising time order.
 */
#include "geofixd/Daemon/Providers/Location/GXIntegrityMonitor.h"

#include <cmath>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Location";
constexpr size_t kMaxMotionHistory = 299;
constexpr size_t kMaxLocationHistory = 4;
constexpr double kReferenceMaxAge = 900.0;
// Used for time that the motion history does not cover. It equals the driving and other speeds
// below, so missing knowledge widens the bound instead of narrowing it.
constexpr double kDefaultSpeed = 40.0;
constexpr int32_t kIntegrityMedium = 50;

enum MotionClass { kStatic = 0, kWalking = 1, kRunning = 2, kDriving = 3, kOther = 4 };
// Indexed by MotionClass, so the order and count must match the enumerators, as must the other
// arrays and loops of five.
constexpr double kClassSpeed[5] = {0.0, 3.0, 5.0, 40.0, 40.0};

MotionClass classOf(int32_t type) {
  switch (type) {
    case GXMotionActivity::kTypeFrozen:
    case GXMotionActivity::kTypeStatic:
    case GXMotionActivity::kTypeInVehicleFrozen:
    case GXMotionActivity::kTypeInVehicleStatic:
      return kStatic;
    case GXMotionActivity::kTypeWalking:
    case GXMotionActivity::kTypeWalkingSlow:
      return kWalking;
    case GXMotionActivity::kTypeRunning:
      return kRunning;
    case GXMotionActivity::kTypeDriving:
    case GXMotionActivity::kTypeVehicularInHand:
    case GXMotionActivity::kTypeDrivingOther:
      return kDriving;
    // An unlisted type gets the speed of kOther, 40, which makes the distance bound generous
    // instead of rejecting fixes on an unknown activity.
    default:
      return kOther;
  }
}

template <typename T>
void insertNewest(std::deque<T>& history, const T& value, size_t maxSize) {
  history.push_front(value);
  if (history.size() > maxSize) history.pop_back();
}

}  // namespace

// The time is not checked here. An entry that is not later than the one before it shows up as a
// non-positive segment in computeActivityFractions, which then falls back to all other.
void GXIntegrityMonitor::updateMotion(double time, int32_t type, int32_t confidence) {
  fCurrentMotion = MotionRecord{time, type, confidence};
  insertNewest(fMotionHistory, fCurrentMotion, kMaxMotionHistory);
}

// The motion history survives, because only the order of the fixes has been found inconsistent,
// and the next distance bound still needs the activities.
void GXIntegrityMonitor::reset() {
  fGpsHistory.clear();
  fWifiHistory.clear();
  fCellHistory.clear();
  fSources.reset();
}

// Splits the time before endTime among the motion classes, as percentages adding up to 100, from
// the count newest entries. Each entry holds until the next newer one begins. Example: endTime
// 100, window 50, count 2, with walking from 90, static from 60 and driving from 0. Walking gets
// 10, static 30 and driving the first 10 of the window, giving 20, 60 and 20 percent.
GXIntegrityMonitor::ActivityFractions GXIntegrityMonitor::computeActivityFractions(size_t count, double endTime,
                                                                                   double window,
                                                                                   bool useWindow) const {
  ActivityFractions result;
  auto allOther = [&result]() {
    result = ActivityFractions();
    result.percent[kOther] = 100.0;
  };
  if (fMotionHistory.empty() || fMotionHistory.size() < count) {
    allOther();
    return result;
  }
  // No entry starts inside the window, so the newest one was in force throughout it.
  if (count == 0) {
    result.percent[classOf(fMotionHistory.front().type)] = 100.0;
    return result;
  }
  double time[5] = {0, 0, 0, 0, 0};
  // Newest entry up to the end time.
  double segment = endTime - fMotionHistory[0].time;
  // Written as a negation so that a NaN is caught too. A newest entry stamped at or after endTime
  // also ends here, and the whole result becomes other.
  if (!(segment > 0)) {
    allOther();
    return result;
  }
  time[classOf(fMotionHistory[0].type)] += segment;
  // Each older entry up to the next newer one.
  for (size_t i = 1; i < count; ++i) {
    segment = fMotionHistory[i - 1].time - fMotionHistory[i].time;
    if (!(segment > 0)) {
      allOther();
      return result;
    }
    time[classOf(fMotionHistory[i].type)] += segment;
  }
  // The rest of the window belongs to the state in force at its start.
  if (useWindow) {
    segment = fMotionHistory[count - 1].time - (endTime - window);
    if (!(segment > 0)) {
      allOther();
      return result;
    }
    // The entry at index count is the first one older than those counted, hence the state at the
    // window's start. Without such an entry the time goes to other.
    const MotionClass before = count < fMotionHistory.size() ? classOf(fMotionHistory[count].type) : kOther;
    time[before] += segment;
  }
  // The total is above zero here, because every segment added has passed the positive check.
  double total = 0;
  for (double t : time) total += t;
  for (int c = 0; c < 5; ++c) result.percent[c] = time[c] / total * 100.0;
  return result;
}

double GXIntegrityMonitor::weightedSpeed(const ActivityFractions& fractions) const {
  double speed = 0;
  for (int c = 0; c < 5; ++c) speed += fractions.percent[c] * kClassSpeed[c] / 100.0;
  return speed;
}

// Bounds how far the device can have moved in the interval ending at endTime. With no history it
// assumes the default speed; with a history that is too short it uses the default speed for the
// uncovered part only; otherwise it averages over the whole interval.
double GXIntegrityMonitor::maxTravelDistance(double interval, double endTime) {
  if (fMotionHistory.empty()) return kDefaultSpeed * interval;
  const double oldestTime = fMotionHistory.back().time;
  if (endTime - oldestTime < interval) {
    if (interval == 0) return 0;
    // Example: one walking entry 20 old and an interval of 60 give 20 * 3 + 40 * 40 = 1660. If all
    // entries are later than endTime, the fractions fall back to other at speed 40, and the
    // negative covered part cancels out to 40 * interval.
    const double v = weightedSpeed(computeActivityFractions(fMotionHistory.size(), endTime, 0, false));
    const double covered = endTime - oldestTime;
    return covered * v + (interval - covered) * kDefaultSpeed;
  }
  // Counts the entries that began inside the interval. The oldest entry reaches back to the
  // interval's start, so the search stops on an existing entry, which supplies the state in force
  // there.
  size_t newer = 0;
  while (newer < fMotionHistory.size() && !(endTime - fMotionHistory[newer].time >= interval)) ++newer;
  const double v = weightedSpeed(computeActivityFractions(newer, endTime, interval, true));
  return v * interval;
}

// Tests whether the distance between two fixes fits the time between them, where a must be the
// later one. The outputs are written only when the result is true.
bool GXIntegrityMonitor::crossCheck(const GXClientLocation& a, const GXClientLocation& b, double& threshold,
                                    bool& consistent, double& margin) {
  const double d = fDistanceCalc.calculateDistance(a, b);
  const double deltaTime = a.timestamp - b.timestamp;
  // Without a positive interval no speed bound makes sense. reset() drops all references and also
  // the results already gathered in fSources for this fix, after which updateIM carries on with
  // empty histories.
  if (deltaTime <= 0.0) {
    GXLOG(kCategory, kGXLogWarning, "deltaTime <= 0.0");
    reset();
    return false;
  }
  // Three times both accuracies is added to the reachable distance. Example: walking for 60 gives
  // 180, and accuracies of 10 and 20 add 90, so the threshold is 270. A distance of 300 is then
  // inconsistent, with a margin of 30.
  threshold = maxTravelDistance(deltaTime, a.timestamp) + 3.0 * (a.horizontalAccuracy + b.horizontalAccuracy);
  margin = d - threshold;
  consistent = d < threshold;
  return true;
}

void GXIntegrityMonitor::checkAgainst(const GXClientLocation& fix, const std::deque<GXClientLocation>& history,
                                      AllSources::Source& source, bool takeConfidence) {
  if (history.empty()) return;
  // A copy: the cross-check may clear the histories.
  const GXClientLocation reference = history.front();
  // A reference aged 900 or more is ignored. A negative age passes on purpose of the comparison's
  // form and reaches crossCheck, where the out-of-order case is handled.
  if (!(fix.timestamp - reference.timestamp < kReferenceMaxAge)) return;
  if (takeConfidence) source.highConfidence = reference.confidence > 73;
  source.compared = true;
  // Local copies keep the call separate from source, which updateIM takes from fSources and which
  // reset() may change during the call. They are written back only on success.
  double threshold = source.threshold, margin = source.margin;
  bool consistent = source.consistent;
  if (crossCheck(fix, reference, threshold, consistent, margin)) {
    source.threshold = threshold;
    source.margin = margin;
    source.consistent = consistent;
  }
}

void GXIntegrityMonitor::setHighReliability(AllSources& sources) { sources.reliability = kReliabilityHigh; }

// Grades a WiFi fix chiefly by its GPS reference. A wide threshold makes agreement easy and thus
// weaker evidence: agreement at 800 gives high, at 3000 medium and at 6000 low. Against a
// contradicting GPS reference, an agreeing cell reference lifts the grade only from not reliable
// to very low.
void GXIntegrityMonitor::determineWiFiIntegrity(AllSources& sources) {
  const AllSources::Source& gps = sources.gps;
  const AllSources::Source& cell = sources.cell;
  if (gps.compared) {
    if (gps.consistent) {
      if (gps.threshold <= 1000.0) {
        sources.reliability = kReliabilityHigh;
      } else if (gps.threshold <= 5000.0) {
        sources.reliability = kReliabilityMedium;
      } else {
        sources.reliability = kReliabilityLow;
      }
    } else if (cell.compared && cell.consistent) {
      sources.reliability = kReliabilityVeryLow;
    } else {
      sources.reliability = kReliabilityNotReliable;
    }
  } else if (cell.compared) {
    if (cell.consistent) {
      sources.reliability = kReliabilityLow;
    } else {
      GXLOG(kCategory, kGXLogWarning, "unexpected else clause");
    }
  } else {
    sources.reliability = kReliabilityUndetermined;
  }
}

// Works through the evidence in falling order of weight and returns at the first that applies:
// agreeing GPS, agreeing WiFi of high confidence, agreeing cell, then agreeing WiFi of lower
// confidence. The contradictions are weighed last.
void GXIntegrityMonitor::determineReliability(AllSources& sources) {
  const AllSources::Source& gps = sources.gps;
  const AllSources::Source& wifi = sources.wifi;
  const AllSources::Source& cell = sources.cell;
  const bool wifiHigh = wifi.compared && wifi.highConfidence;
  const bool gpsContradicts = gps.compared && !gps.consistent;
  const double T = gps.threshold;
  const double W = wifi.threshold;
  int32_t& reliability = sources.reliability;

  if (gps.compared && gps.consistent) {
    if (T < 1000.0) {
      // A contradicting WiFi reference counts only when its bound is the tighter one. With T at
      // 800, a W of 500 lowers the grade to low, while a W of 900 leaves it high.
      reliability = (wifiHigh && !wifi.consistent && W < T) ? kReliabilityLow : kReliabilityHigh;
    } else if (T > 1000.0 && T < 5000.0) {
      reliability = (wifiHigh && !wifi.consistent && 3.0 * W < T) ? kReliabilityVeryLow : kReliabilityLow;
    } else if (T > 5000.0) {
      if (wifiHigh && W < T) {
        reliability = wifi.consistent ? kReliabilityMedium : kReliabilityVeryLow;
      } else {
        reliability = kReliabilityLow;
      }
    }
    return;
  }
  if (wifiHigh && wifi.consistent) {
    if (W < 2.0) {
      reliability = gpsContradicts ? kReliabilityLow : kReliabilityMedium;
    } else {
      reliability = gpsContradicts ? kReliabilityVeryLow : kReliabilityLow;
    }
    return;
  }
  if (cell.compared && cell.consistent) {
    if (gpsContradicts) {
      reliability = (wifi.compared && wifi.consistent) ? kReliabilityLow : kReliabilityVeryLow;
    } else if (!gps.compared) {
      reliability = (wifi.compared && !wifi.consistent) ? kReliabilityVeryLow : kReliabilityLow;
    }
    return;
  }
  if (wifi.compared && wifi.consistent && !wifi.highConfidence) {
    reliability = gpsContradicts ? kReliabilityVeryLow : kReliabilityLow;
    return;
  }
  if (gpsContradicts) {
    reliability = kReliabilityNotReliable;
    return;
  }
  // GPS was not compared if control gets here, since both its agreement and its contradiction have
  // already returned.
  if (!wifi.compared) {
    if (!cell.compared) reliability = kReliabilityUndetermined;
    return;
  }
  if (wifi.compared && !wifi.consistent && (wifi.highConfidence || cell.compared)) {
    reliability = kReliabilityNotReliable;
  }
}

// Returns true only for a gross contradiction. False covers acceptable fixes as well as those not
// judged or of an unsupported type, so it is no proof of reliability. The fix itself may be
// changed: its integrity raised or its horizontal accuracy enlarged.
bool GXIntegrityMonitor::updateIM(GXClientLocation& fix) {
  fSources.reset();
  // Kept as a reference, a fix without a usable accuracy would give every
  // later cross-check a NaN threshold, and one without a usable time would
  // hide the references behind it or, later than every fix, make the next
  // cross-check clear all histories.
  if (!(std::isfinite(fix.horizontalAccuracy) && fix.horizontalAccuracy >= 0 && std::isfinite(fix.timestamp))) {
    GXLOG(kCategory, kGXLogStatus, "not judged,locationType,%d,hunc,%.1lf,timestamp,%.3lf", fix.type,
          fix.horizontalAccuracy, fix.timestamp);
    return false;
  }
  switch (fix.type) {
    case kGXLocationTypeGPS:
    case kGXLocationTypeAccessory:
    case kGXLocationTypeGPSCoarse:
      fSources.gps.isOther = false;
      checkAgainst(fix, fWifiHistory, fSources.wifi, true);
      checkAgainst(fix, fCellHistory, fSources.cell, false);
      // GPS-type fixes are graded high whatever the comparisons found, so they are always stored
      // and leave at the reliability test below. It must follow the checks, because a time
      // reversal in them resets fSources.
      setHighReliability(fSources);
      insertNewest(fGpsHistory, fix, kMaxLocationHistory);
      break;
    case kGXLocationTypeWiFi: {
      fSources.wifi.isOther = false;
      fSources.wifi.highConfidence = fix.confidence > 73;
      checkAgainst(fix, fCellHistory, fSources.cell, false);
      checkAgainst(fix, fGpsHistory, fSources.gps, false);
      determineWiFiIntegrity(fSources);
      const int32_t reliability = fSources.reliability;
      // A contradicted WiFi fix is kept out of the history so that it cannot become the reference
      // for later fixes. Storing happens before the integrity is raised, so the stored copy keeps
      // the prior value.
      if (reliability != kReliabilityVeryLow && reliability != kReliabilityNotReliable) {
        insertNewest(fWifiHistory, fix, kMaxLocationHistory);
      }
      if ((reliability == kReliabilityHigh || reliability == kReliabilityMedium) &&
          static_cast<int64_t>(fix.integrity) < kIntegrityMedium) {
        const int32_t prior = static_cast<int32_t>(fix.integrity);
        fix.integrity = kIntegrityMedium;
        GXLOG(kCategory, kGXLogStatus, "locationType,integrityPrior,%d,integrityNew,%d", prior, kIntegrityMedium);
      }
      break;
    }
    case kGXLocationTypeCell:
      fSources.cell.isOther = false;
      checkAgainst(fix, fWifiHistory, fSources.wifi, true);
      checkAgainst(fix, fGpsHistory, fSources.gps, false);
      // A cell fix is stored when there was nothing to compare it with, or when one reference
      // agrees even though the other contradicts it.
      if ((!fSources.wifi.compared && !fSources.gps.compared) || fSources.wifi.consistent ||
          fSources.gps.consistent) {
        insertNewest(fCellHistory, fix, kMaxLocationHistory);
      } else {
        fSources.reliability = kReliabilityNotReliable;
      }
      break;
    default:
      GXLOG(kCategory, kGXLogStatus, "location type,%d,not supported", fix.type);
      return false;
  }

  if (fSources.reliability != kReliabilityVeryLow && fSources.reliability != kReliabilityNotReliable) return false;
  GXLOG(kCategory, kGXLogStatus, "not reliable or very low reliable,locationType,%d,lat,%.8lf,lon,%.8lf", fix.type,
        fix.coordinate.latitude, fix.coordinate.longitude);

  // Picks the reference whose margin decides the outcome, GPS before WiFi. A cell fix contradicted
  // only by a WiFi reference of lower confidence finds none, and is neither reported nor widened.
  const AllSources::Source* deciding = nullptr;
  if (fSources.gps.compared) {
    deciding = &fSources.gps;
  } else if (fSources.wifi.compared && fSources.wifi.highConfidence) {
    deciding = &fSources.wifi;
  } else if (fSources.cell.compared) {
    return fSources.cell.margin > 2.0 * fSources.cell.threshold;
  } else {
    return false;
  }
  // Beyond three thresholds the fix contradicts its reference grossly.
  if (deciding->margin > 2.0 * deciding->threshold) return true;
  // A NaN margin fails the comparison above and would turn the accuracy into NaN as well, so the
  // fix is left as it is.
  if (!std::isfinite(deciding->margin)) return false;
  const double from = fix.horizontalAccuracy;
  // Example: a threshold of 270 and a distance of 400 leave a margin of 130, below the limit of
  // 540, so the accuracy grows by 130 / 3.5, about 37.1. A distance above 810 would have returned
  // true instead.
  fix.horizontalAccuracy += std::fabs(deciding->margin) / 3.5;
  GXLOG(kCategory, kGXLogStatus, "huncBump,fromHunc,%.1lf,toHunc,%.1lf", from, fix.horizontalAccuracy);
  return false;
}

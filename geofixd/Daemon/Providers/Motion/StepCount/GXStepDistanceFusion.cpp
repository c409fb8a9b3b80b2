/*
 * Turns pedometer reports into fused records through a queue of pending times. feedStepCountEntry
 * buffers a report, moves both inputs' clocks to its time and works from the oldest pending time
 * until the queue is empty or a walking entry has no odometer data ready. Each fused time passes
 * through the quality check, the odometer distance, the pace comparison and the two hysteresis
 * machines, in that order, because each step leaves state for the next: classes written into
 * odometer entries, a mean speed written into the buffered report, and counters that must move
 * once per record. lastFusedTime marks where the next GPS stretch begins.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistanceFusion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geofixd/Shared/GXLogInterface.h"

namespace {
// Means "no such time yet". The most negative double is needed, as min() would be a tiny positive
// number. Real times compare as newer, and the first classification sees a gap above 6 s and
// resets the quality.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kForEver = std::numeric_limits<double>::max();
}  // namespace

// paceFusion is handed stepBuffer, so it must stay declared after it in the class: members are
// built in declaration order, whatever the order written here. odometerSource is kept by reference
// and has to outlive this object.
GXStepDistanceFusion::GXStepDistanceFusion(GXKestrelInput<GXOdometerEntry>& odometerSource)
    : override{0, GXMotionActivity::getInit()},
      stepBuffer("PedestrianStepCountBuffer", true, 10, kForEver),
      odometerSource(odometerSource),
      paceFusion(odometerSource, stepBuffer),
      lastFusedTime(kLowest),
      lastClassifiedTime(kLowest),
      lastUnusableTime(kLowest) {}

bool GXStepDistanceFusion::isPedestrianOverride() const {
  return override.overrideAction == 1 && GXMotionActivity::isTypePedestrian(override.activity.type);
}

// Difference of the odometer values at t1 and t2, so 1.95 m and 6.15 m give 4.2 m. The distance is
// zeroed first and stays 0 on failure; the caller passes that 0 on to the vehicle machine.
bool GXStepDistanceFusion::getOdometerDistance(double t1, double t2, double& distance) const {
  distance = 0;
  if (t1 > t2) {
    GXLOG_ERROR("Time rolled back! t1,%f,t2,%f\n", t1, t2);
    return false;
  }
  if (t1 == t2) {
    GXLOG_ERROR("Time didn't move! time,%f", t1);
    return false;
  }
  double v1 = 0, v2 = 0;
  if (!GXPedometerPaceFusion::odometerValue(odometerSource, t1, v1) ||
      !GXPedometerPaceFusion::odometerValue(odometerSource, t2, v2))
    return false;
  distance = v2 - v1;
  return true;
}

// Classifies the entries newer than lastClassifiedTime up to the one nearest t, and keeps the
// class in lastQuality and in the entries. shouldUseOdometerPace reads those stored classes, so
// this must run first for the same t. Asked again with no new entries, it classifies nothing and
// repeats the verdict.
bool GXStepDistanceFusion::isOdometerQualityUsable(double t, bool running) {
  size_t n = 0;
  if (!odometerSource.findNearest(t, n)) return false;
  auto& s = odometerSource.samples;
  // From N backwards: newer than the last classified entry, each less than
  // 5 s before the one collected after it.
  size_t first = n + 1;
  // With the last classified entry at 100 and new ones at 101, 102, 109 and 110, the walk takes
  // 110 and 109 and stops at the 7 s hole. 101 and 102 are left out for good, since
  // lastClassifiedTime then moves to 110.
  for (size_t i = n + 1; i-- > 0;) {
    if (!(s[i].startTime > lastClassifiedTime)) break;
    if (i != n && !(s[i + 1].startTime - s[i].startTime < 5)) break;
    first = i;
  }
  if (first == n + 1) {
    if (s[n].startTime - lastClassifiedTime > 6) {
      quality.reset();
      lastQuality = 0;
    }
  } else {
    if (s[first].startTime - lastClassifiedTime > 6) quality.reset();
    GXLOG("Generic", kGXLogStatus, "Classifying %lu odometer entries\n", static_cast<unsigned long>(n + 1 - first));
    std::vector<double> accuracies;
    for (size_t i = first; i <= n; ++i) accuracies.push_back(s[i].deltaDistanceAccuracy);
    quality.classifySamples(accuracies);
    lastQuality = quality.indicator;
    lastClassifiedTime = s[n].startTime;
    for (size_t i = first; i <= n; ++i) s[i].quality = lastQuality;
  }
  return qualityPasses(lastQuality, running);
}

// Linear from 0.15 at 1.5 m/s to 0.35 at 3.5 m/s, and flat outside: 2.5 m/s gives a = 0.5 and
// 0.25. A speed of -1 (none stored) gives 0.15.
double GXStepDistanceFusion::paceTolerance(double odometerSpeed) {
  const double a = (odometerSpeed - 1.5) * 0.5;
  return std::clamp(0.35 * a + 0.15 * (1 - a), 0.15, 0.35);
}

// Averages the speed over the usable fixes of the last 15 s, stores it in the report at t, then
// compares the spread of stored speeds with that of the pedometer's. The two error outputs are
// written only once six reports are found; before that they keep the caller's values.
bool GXStepDistanceFusion::shouldUseOdometerPace(double t, bool running, double& odometerStdError,
                                                 double& pedometerStdError) {
  size_t ei = 0;
  if (!stepBuffer.findNearest(t, ei)) {
    GXLOG_ERROR("No way!\n");
    return false;
  }
  size_t ni = 0;
  if (!odometerSource.findNearest(t, ni)) return false;
  const auto& s = odometerSource.samples;
  const GXOdometerEntry& N = s[ni];
  auto secondsBefore = [&](const GXOdometerEntry& x) {
    return (x.timestampGps > 0 && N.timestampGps > 0) ? N.timestampGps - x.timestampGps : N.startTime - x.startTime;
  };
  double speedSum = 0;
  size_t passing = 0;
  // The run counts only if it ended on a fix older than 15 s, which shows that usable fixes fill
  // the window. At one fix a second, 16 pass (0 to 15 s back) and the 17th stops it. Ending on a
  // bad fix 9 s back, or at the oldest sample, gives false.
  bool stoppedOnOld = false;
  for (size_t i = ni + 1; i-- > 0;) {
    const GXOdometerEntry& x = s[i];
    bool passes = x.startTime > lastUnusableTime && qualityPasses(x.quality, running) &&
                  std::fabs(secondsBefore(x)) <= 15 && x.gpsSpeedAccuracy > 0 && x.rawSpeed > 0.2;
    if (!passes) {
      stoppedOnOld = secondsBefore(x) > 15;
      break;
    }
    speedSum += x.rawSpeed;
    ++passing;
  }
  if (!stoppedOnOld || passing == 0) return false;
  GXExtendedStepCountEntry& E = stepBuffer.samples[ei];
  // Stored even when the six-report check below fails: this is how the history of speeds that
  // later calls compare builds up.
  E.addition.odometerSpeed = speedSum / passing;

  std::vector<double> ped, odo;
  bool jumpSeen = false;
  // A report whose raw pace jumped is still taken in, but nothing before it, so the spread does
  // not mix paces from both sides of a jump.
  for (size_t i = ei + 1; i-- > 0 && !jumpSeen;) {
    const GXExtendedStepCountEntry& x = stepBuffer.samples[i];
    if (!(x.base.currentPace > 0) || std::fabs(x.startTime - t) > 120 || x.addition.odometerSpeed == -1) break;
    ped.push_back(1 / x.base.currentPace);
    odo.push_back(x.addition.odometerSpeed);
    jumpSeen = x.addition.rawPaceDidJump;
  }
  if (ped.size() < 6) return false;
  auto deviation = [](const std::vector<double>& v) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= v.size();
    double sq = 0;
    for (double x : v) sq += (x - mean) * (x - mean);
    return std::sqrt(sq / v.size());
  };
  pedometerStdError = deviation(ped);
  odometerStdError = deviation(odo);
  // GPS need not be the steadier one. At 1.5 m/s with a pedometer spread of 0.10, a GPS spread of
  // 0.24 passes and 0.26 does not.
  return odometerStdError < pedometerStdError + paceTolerance(E.addition.odometerSpeed);
}

// paceState is 0 undecided, 1 pedometer, 2 fused; paceCounter holds the entries left before a
// change. Leaving state 1 takes 12 favourable entries in a row, leaving state 2 takes 3
// unfavourable ones, or one if there is no fused pace to report.
bool GXStepDistanceFusion::paceHysteresis(bool status, bool havePace) {
  switch (paceState) {
    case 0:
      if (--paceCounter == 0) {
        paceState = status ? 2 : 1;
        paceCounter = status ? 3 : 12;
      }
      return status;
    case 1:
      if (!status) {
        paceCounter = 12;
        return false;
      }
      if (--paceCounter == 0) {
        paceState = 2;
        paceCounter = 3;
        return true;
      }
      return false;
    default:
      if (status) {
        paceCounter = 3;
        return true;
      }
      if (--paceCounter > 0 && havePace) return true;
      paceState = 1;
      paceCounter = 12;
      return false;
  }
}

// vehicleState is 0 undecided, 1 vehicular, 2 not. While undecided only the third call's ratio
// matters. No pedometer distance counts as a low ratio. dt divides only when the ratio is high,
// which needs a GPS distance other than 0, and getOdometerDistance gives one only for t after
// lastFusedTime.
bool GXStepDistanceFusion::vehicleHysteresis(double pedDistance, double gpsDistance, double dt) {
  const double ratio = pedDistance == 0 ? 0 : gpsDistance / pedDistance;
  const bool high = ratio >= kVehicleRatio;
  switch (vehicleState) {
    case 0:
      if (--vehicleCounter == 0) {
        vehicleState = high ? 1 : 2;
        vehicleCounter = high ? 8 : 3;
        return high;
      }
      return false;
    case 1:
      if (high) {
        vehicleCounter = 8;
        return true;
      }
      if (--vehicleCounter == 0) {
        vehicleState = 2;
        vehicleCounter = 3;
        return false;
      }
      return true;
    default:
      if (!high) {
        vehicleCounter = 3;
        return false;
      }
      --vehicleCounter;
      if (gpsDistance / dt > kVehicleSpeed || ratio > kVehicleRatioAtOnce || vehicleCounter == 0) {
        vehicleState = 1;
        vehicleCounter = 8;
        return true;
      }
      return false;
  }
}

std::vector<GXStepCountEntry> GXStepDistanceFusion::feedStepCountEntry(const GXExtendedStepCountEntry& ext) {
  GXLOG("Generic", kGXLogStatus, "StepCount, %f, %f, %d, %f, %f, %u, %f, %f, %f\n", ext.base.startTime,
        ext.base.timestamp, static_cast<int>(ext.base.count), ext.base.distance, ext.addition.totalCalibratedDistance,
        ext.addition.incrementalSteps, ext.addition.rawPace, ext.base.currentPace, ext.base.activeTime);
  stepBuffer.add(ext);
  pendingTimes.push_back(ext.base.startTime);
  odometerSource.update(ext.startTime);
  stepBuffer.update(ext.startTime);
  // Comes after update because it counts from lastUpdateTime: a report at 700 keeps GPS active
  // until 730.
  if (isPedestrianOverride()) odometerSource.activate(odometerSource.lastUpdateTime, odometerSource.activeInterval);

  std::vector<GXStepCountEntry> result;
  while (!pendingTimes.empty()) {
    const double t = pendingTimes.front();
    size_t ei = 0;
    if (!stepBuffer.findNearest(t, ei)) {
      GXLOG("Generic", kGXLogWarning, "Inconsistency found between steps and clock.  Ignoring\n");
      pendingTimes.pop_front();
      continue;
    }
    // A copy. shouldUseOdometerPace writes the speed into the stored sample, so later reads of
    // odometerSpeed go to stepBuffer.samples[ei] instead.
    const GXExtendedStepCountEntry E = stepBuffer.samples[ei];
    if (E.addition.rawPaceDidJump) {
      paceState = 0;
      paceCounter = 8;
    }
    const double pedDistance = E.base.distance;
    const double pedPace = E.base.currentPace;
    double gpsDistance = 0;
    bool usedGps = false;
    bool paceCandidate = false;
    double odometerStdError = 0, pedometerStdError = 0;

    bool walking = isPedestrianOverride();
    if (!walking) {
      int withSteps = 0;
      for (size_t k = 0; k < 5 && k <= ei; ++k)
        if (stepBuffer.samples[ei - k].addition.incrementalSteps != 0) ++withSteps;
      walking = withSteps >= 3;
    }
    if (walking) {
      // Leaves t at the front of the queue, to be tried again at the next feed. It must stay ahead
      // of paceFusion.update and the two machines, or a retried entry would step them twice.
      if (!odometerSource.isReady(t)) break;
      const bool running = 0 < pedPace && pedPace < kRunningPace;
      if (isOdometerQualityUsable(t, running) && getOdometerDistance(lastFusedTime, t, gpsDistance)) {
        usedGps = true;
        bool stillFor4 = true;
        for (size_t k = 0; k < 4 && k <= ei; ++k)
          if (stepBuffer.samples[ei - k].addition.incrementalSteps != 0) stillFor4 = false;
        if (!stillFor4) {
          bool useOdometerPace = shouldUseOdometerPace(t, running, odometerStdError, pedometerStdError);
          paceCandidate = (running || useOdometerPace) && stepBuffer.samples[ei].addition.odometerSpeed > 0;
        }
      }
    }
    const double fusedPace = paceFusion.update(t);
    // Rules out every fix up to t for later 15 s runs. It is set before the vehicle check clears
    // usedGps, so a vehicle verdict alone does not mark GPS as unusable.
    if (!usedGps) lastUnusableTime = t;
    bool usePace = paceHysteresis(paceCandidate || paceFusion.hold, fusedPace > 0);
    const bool vehicular = vehicleHysteresis(pedDistance, gpsDistance, t - lastFusedTime);
    if (vehicular && !isPedestrianOverride()) {
      usedGps = false;
      usePace = false;
    }
    const double distance = usedGps ? gpsDistance : pedDistance;
    double pace = usePace ? fusedPace : pedPace;
    // Written as a negated comparison so that a NaN pace also becomes 0. 0.08 s/m is 12.5 m/s.
    if (!(pace > kMinReportedPace)) pace = 0;
    totalFusedDistance += distance;
    totalPedometerDistance += pedDistance;
    if (activeTimeBase < 0)
      activeTimeBase = lastActiveTime;
    else if (lastActiveTime > E.base.activeTime)
      activeTimeBase = lastActiveTime;

    GXStepCountEntry record = E.base;
    record.distance = distance;
    record.currentPace = pace;
    record.isOdometerDistance = usedGps;
    record.isOdometerPace = usePace;

    if (GXLogIsEnabled("Generic", kGXLogStatus)) {
      const GXExtendedStepCountEntry& stored = stepBuffer.samples[ei];
      double odometerAtT = -1;
      if (!GXPedometerPaceFusion::odometerValue(odometerSource, t, odometerAtT)) odometerAtT = -1;
      double rawGpsPace = -1;
      GXOdometerEntry nearest;
      if (odometerSource.getNearest(nearest, t) && nearest.rawSpeed > 0) rawGpsPace = 1 / nearest.rawSpeed;
      GXLOG("Generic", kGXLogStatus,
            "unified, time, %f, count, %d, deltaCount, %d, deltaDist(m), ped, %f, calPed, %f, gps, %f, fused, %f, "
            "totalDist(m), calPed, %f, gps, %f, fused, %f, usedGps, %d, pace(s/m), ped, %f, calPed, %f, "
            "StepDistancePedometerFusedPace, %f, rawGps, %f, StepDistanceFinalFusedPace, %f, "
            "StepDistanceUsedOdometerPace, %d, odometerPaceStdError, %f, pedometerPaceStdError, %f, residual, %f, "
            "output, %f, tolerance, %f, activeTime, %f, averageActivePace, %f, ratio, %f, vehicular, %d\n",
            t, static_cast<int>(E.base.count), static_cast<int>(E.addition.incrementalSteps), E.base.rawDistance,
            pedDistance, gpsDistance, distance, totalPedometerDistance, odometerAtT, totalFusedDistance,
            usedGps ? 1 : 0, E.addition.rawPace, pedPace, fusedPace, rawGpsPace, pace, usePace ? 1 : 0,
            odometerStdError, pedometerStdError, odometerStdError - pedometerStdError, pace,
            paceTolerance(stored.addition.odometerSpeed), E.base.activeTime,
            totalFusedDistance == 0 ? 0 : (E.base.activeTime - activeTimeBase) / totalFusedDistance,
            pedDistance <= 0 ? 0 : gpsDistance / pedDistance, vehicular ? 1 : 0);
      GXLOG("Generic", kGXLogStatus,
            "Adding Fused entry, time, %f, count, %d, raw_dist(m), %f, ped_dist, %f, fused_dist(m), %f, raw_pace, "
            "%f, ped_pace, %f, fused_pace, %f\n",
            E.base.startTime, static_cast<int>(E.base.count), E.base.rawDistance, pedDistance, distance,
            E.addition.rawPace, pedPace, pace);
    }
    result.push_back(record);
    // Moves on even when the pedometer's distance was used, so GPS distance for that stretch is
    // not added to a later record.
    lastFusedTime = t;
    lastActiveTime = E.base.activeTime;
    pendingTimes.pop_front();
  }
  return result;
}

void GXStepDistanceFusion::feedSession(const GXMotionStateMediator_Type::MotionOverride& o) {
  GXLOG("Generic", kGXLogStatus, "action,%d,type,%d\n", o.overrideAction, o.activity.type);
  const bool was = isPedestrianOverride();
  override = o;
  // Acts only on the change into a pedestrian workout; another pedestrian override during one
  // keeps totals and machines running, and the end of one resets nothing.
  if (isPedestrianOverride() && !was) {
    totalPedometerDistance = 0;
    totalFusedDistance = 0;
    activeTimeBase = -1;
    paceState = 0;
    paceCounter = 8;
    vehicleState = 0;
    vehicleCounter = 3;
  }
}

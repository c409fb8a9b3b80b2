/*
 * Turns a step report that carries a stride per step into the calibrated distance covered since
 * the previous report. The previous answer is kept as the reference for step count, time and raw
 * pace, and each call replaces it, whether or not the report could be calibrated. The speed picks
 * a factor k from the shared bins, which scales the distance and, inversely, the pace.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXStepDistanceEstimator.h"

#include <cmath>
#include <limits>

#include "geofixd/Daemon/Providers/Motion/StrideCalibration/MVStrideCalibrationBins.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCategory = "Generic";
// The largest double is below no timestamp, so the first report fails the time check and only sets
// the reference.
constexpr double kNoEntry = std::numeric_limits<double>::max();
}  // namespace

GXStepDistanceEstimator::GXStepDistanceEstimator() : fBins(MVStrideCalibrationBins::sharedInstance()) {
  fLastEntry.base.timestamp = kNoEntry;
  fLastEntry.base.count = 0xFFFFFFFFu;
}

GXExtendedStepCountEntry GXStepDistanceEstimator::updateEntryDistanceAndPace(GXStepCountEntry& entry) {
  const GXExtendedStepCountEntry& last = fLastEntry;
  const double rawPace = entry.currentPace;
  bool rawPaceDidJump = true;
  if (rawPace != 0 && last.base.timestamp != kNoEntry) {
    // Compared with the last raw pace: after 0.8 the limit is 0.12, so 0.9 is no jump and 0.95 is
    // one. Without a pace or an earlier report the flag stays true.
    rawPaceDidJump = std::fabs(rawPace - last.addition.rawPace) > 0.15 * last.addition.rawPace;
  }
  uint32_t incrementalSteps = 0;
  if (last.base.timestamp < entry.timestamp && entry.count >= last.base.count) {
    incrementalSteps = entry.count - last.base.count;
    // On entry rawDistance is the length of one step; 5 new steps of 0.7 make 3.5.
    entry.rawDistance = incrementalSteps * entry.rawDistance;
    // A pace of 0.8 gives a speed of 1.25. Without a pace, 3.5 over 2.56 s gives about 1.37; the
    // strict time check above keeps this divisor from being zero.
    const double speed =
        rawPace != 0 ? 1 / rawPace : entry.rawDistance / (entry.timestamp - last.base.timestamp);
    const double k = fBins.kValueForSpeed(speed);
    entry.distance = k * entry.rawDistance;
    fTotalCalibratedDistance += entry.distance;
    entry.currentPace = rawPace / k;
    GXLOG(kCategory, kGXLogStatus,
          "lastEntry.timestamp,%f,entry.timestamp,%f,incrementalStep,%u,rawDistance,%f,calibratedDistance,%f,"
          "calibratedPace,%f,totalCalibratedDistance,%f\n",
          last.base.timestamp, entry.timestamp, incrementalSteps, entry.rawDistance, entry.distance,
          entry.currentPace, fTotalCalibratedDistance);
  }
  GXExtendedStepCountEntry answer;
  answer.startTime = entry.startTime;
  answer.base = entry;
  answer.addition.totalCalibratedDistance = fTotalCalibratedDistance;
  // The uncalibrated pace is stored separately because currentPace may have been divided by k, and
  // the next jump check needs raw against raw.
  answer.addition.rawPace = rawPace;
  answer.addition.incrementalSteps = incrementalSteps;
  answer.addition.odometerSpeed = -1;
  answer.addition.rawPaceDidJump = rawPaceDidJump;
  // Must come last: last is a reference to this field, so an earlier assignment would overwrite
  // the values still being compared.
  fLastEntry = answer;
  return answer;
}

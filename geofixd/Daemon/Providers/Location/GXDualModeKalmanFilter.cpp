/*
 * Passes a fix through the normal filter first and consults the static filter only when the normal
 * one accepts the fix after a long enough silence. The two filters share nothing but what is
 * copied between them: on each path where update returns true, one takes over the other's state,
 * so both start the next fix from the same history. Motion, cell loss and hard resets go to both,
 * while predictions come from the normal filter and the last result from the static one.
 */
#include "geofixd/Daemon/Providers/Location/GXDualModeKalmanFilter.h"

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Location";

// A new record is the empty record.
GXClientLocation emptyLocation() { return GXClientLocation(); }

}  // namespace

GXDualModeKalmanFilter::GXDualModeKalmanFilter() { fLongTermStatic.setLongTermStatic(true); }

void GXDualModeKalmanFilter::adoptLongTermNormal() {
  fLongTermStatic.fKalman = fLongTermNormal.fKalman;
  fLongTermStatic.previousMotionType = fLongTermNormal.previousMotionType;
  fLongTermStatic.motionType = fLongTermNormal.motionType;
}

bool GXDualModeKalmanFilter::debugPrint(const GXClientLocation& input, const GXClientLocation& output,
                                        const char* label) {
  // A speed of 10 is printed as 36.0 (the factor turns m/s into km/h), while a negative speed is
  // printed as it is.
  GXLOG(kCategory, kGXLogStatus, "KF:Dual,%.3f,%d,%d,%d,%.8f,%.8f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%s",
        output.timestamp, input.type, output.type, 0, output.coordinate.latitude, output.coordinate.longitude,
        output.altitude, output.speed >= 0 ? output.speed * 3.6 : output.speed, output.course,
        output.horizontalAccuracy, output.verticalAccuracy, output.speedAccuracy, output.courseAccuracy, label);
  return true;
}

bool GXDualModeKalmanFilter::update(const GXClientLocation& input, GXClientLocation& output) {
  output = emptyLocation();
  GXLOG(kCategory, kGXLogStatus, "KF:Attempting update,%d,%.8f,%.8f,hunc,%.1f,conf,%d", input.type,
        input.coordinate.latitude, input.coordinate.longitude, input.horizontalAccuracy, input.confidence);

  // normalLast refers to live filter state that an accepted fix replaces, so the accuracy and the
  // age are copied before update runs. The age is -1 when either accuracy is negative; that counts
  // as recent below, and so never leads to a restart or to the static filter.
  const GXClientLocation& normalLast = fLongTermNormal.kalman().lastAccepted;
  const double lastAccuracy = normalLast.horizontalAccuracy;
  const double age = (input.horizontalAccuracy >= 0 && lastAccuracy >= 0)
                         ? input.timestamp - normalLast.timestamp
                         : -1.0;

  GXClientLocation normalResult = emptyLocation();
  bool rejected = false;
  if (!fLongTermNormal.update(input, normalResult, rejected, false)) return false;

  if (rejected) {
    // This test comes before the restart, so such a Wi-Fi fix needs a longer gap than others: 9000
    // s after the last accepted fix it is still dropped, at 40000 s it goes on to restart the
    // filters.
    if (input.type == kGXLocationTypeWiFi && input.confidence == 65 && age < 36000.0) {
      GXLOG(kCategory, kGXLogStatus, "KF:Single AP: Dual input rejection of %.7f %.7f", input.coordinate.latitude,
            input.coordinate.longitude);
      return false;
    }
    if (age > 7200.0) {
      // A long gap (air travel): start both filters over from this fix.
      fLongTermStatic.reset();
      fLongTermNormal.reset();
      normalResult = emptyLocation();
      if (!fLongTermNormal.update(input, normalResult, rejected, false)) return false;
      if (rejected) {
        GXLOG_ERROR("KF:input should not be rejected after a hard reset");
        return false;
      }
      output = normalResult;
      debugPrint(input, output, "airTravelMode,ltn");
      adoptLongTermNormal();
      return true;
    }
    GXLOG(kCategory, kGXLogStatus, "KF:Dual rejection of %d, %.7f %.7f, blunder detected", input.type,
          input.coordinate.latitude, input.coordinate.longitude);
    return false;
  }

  if ((input.type == kGXLocationTypeWiFi && input.confidence > 72) || age < 600.0 ||
      GXKalmanFilter::isLocationTypeNotFiltered(input.type)) {
    // The static filter is not run on this path; the copy keeps its state level with the normal
    // one, ready for a later gap.
    adoptLongTermNormal();
    output = normalResult;
    debugPrint(input, output, "intervalOfInterest,ltn");
    return true;
  }

  GXClientLocation staticResult = emptyLocation();
  bool staticRejected = false;
  if (!fLongTermStatic.update(input, staticResult, staticRejected, false)) {
    GXLOG(kCategory, kGXLogWarning, "KF:longTermStatic should not fail if longTermNormal succeeded");
    adoptLongTermNormal();
    output = normalResult;
    debugPrint(input, output, "unexpected,ltn");
    return true;
  }
  if (staticRejected) {
    adoptLongTermNormal();
    output = normalResult;
    debugPrint(input, output, "notStatic,ltn");
    return true;
  }

  // The static hypothesis holds: the normal filter takes the static estimate
  // and keeps its own motion context.
  fLongTermStatic.fKalman.tuning = fLongTermNormal.fKalman.tuning;
  fLongTermStatic.fKalman.staticMode = fLongTermNormal.fKalman.staticMode;
  fLongTermStatic.previousMotionType = fLongTermNormal.previousMotionType;
  fLongTermStatic.motionType = fLongTermNormal.motionType;
  const GXKalmanFilter::KalmanTuningInfo normalTuning = fLongTermNormal.fKalman.tuning;
  fLongTermNormal.fKalman = fLongTermStatic.fKalman;
  fLongTermNormal.fKalman.tuning = normalTuning;
  output = staticResult;
  // This has to follow the copy above, which would overwrite it. When the fix lies farther from
  // the static estimate than that estimate's own accuracy, the normal filter gets the distance as
  // its position uncertainty: with an accuracy of 800 m and a fix 2900 m away, 2900. The output
  // and the static filter keep their own value.
  if (lastAccuracy > 0 && input.horizontalAccuracy > 0) {
    const double d = fDistanceCalc.calculateDistance(output, input);
    if (d > output.horizontalAccuracy) fLongTermNormal.setPositionUncertainty(d);
  }
  debugPrint(input, output, "staticAssumed,lts");
  return true;
}

bool GXDualModeKalmanFilter::updateMotion(double time, int32_t type, int32_t confidence) {
  // Both results are taken before they are combined, since a short-circuited && would leave the
  // normal filter without the motion when the static one fails.
  const bool staticOk = fLongTermStatic.updateMotion(time, type, confidence);
  const bool normalOk = fLongTermNormal.updateMotion(time, type, confidence);
  return staticOk && normalOk;
}

void GXDualModeKalmanFilter::activeCellLost(double time) {
  fLongTermStatic.activeCellLost(time);
  fLongTermNormal.activeCellLost(time);
}

void GXDualModeKalmanFilter::hardReset() {
  fLongTermStatic.hardReset();
  fLongTermNormal.hardReset();
}

bool GXDualModeKalmanFilter::predict(double time, GXClientLocation& output) {
  return fLongTermNormal.predict(time, output);
}

bool GXDualModeKalmanFilter::getLastResult(double& time, GXClientLocation& output) {
  return fLongTermStatic.getLastResult(time, output);
}

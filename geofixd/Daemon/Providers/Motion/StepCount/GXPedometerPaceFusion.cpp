/*
 * Moves a fused pace towards the GPS pace where one can be measured, else towards the pedometer's.
 * Each update reads one step entry, lets adapt pick the window and time constant from its pace,
 * checks for a reset, chooses a target and goes part of the way to it. The values stored at the
 * end of update feed the next call, so calls belong in time order. Both inputs are held by
 * reference and must outlive the object.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXPedometerPaceFusion.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

GXPedometerPaceFusion::GXPedometerPaceFusion(GXKestrelInput<GXOdometerEntry>& odometerSource,
                                             GXKestrelInput<GXExtendedStepCountEntry>& stepBuffer)
    : odometerSource(odometerSource), stepBuffer(stepBuffer) {}

bool GXPedometerPaceFusion::odometerValue(const GXKestrelInput<GXOdometerEntry>& source, double t, double& value) {
  const auto& s = source.samples;
  // The last entry at or before t; the one after it must exist and lie after t.
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i].startTime <= t) {
      // At or after the newest sample there is no later one to interpolate to, so no value is
      // given.
      if (i + 1 >= s.size()) return false;
      const GXOdometerEntry& a = s[i];
      const GXOdometerEntry& b = s[i + 1];
      if (!(t < b.startTime)) return false;
      // Entries (10 s, 20 m) and (12 s, 23 m) give 20 + 0.5 * 3 = 21.5 m at t = 11.
      value = a.odometer + (t - a.startTime) / (b.startTime - a.startTime) * (b.odometer - a.odometer);
      return true;
    }
  }
  return false;
}

double GXPedometerPaceFusion::getOdometerDistance(double t1, double t2) const {
  if (t1 > t2) {
    GXLOG_ERROR("Time rolled back! t1,%f,t2,%f\n", t1, t2);
    return 0;
  }
  if (t1 == t2) {
    GXLOG_ERROR("Time didn't move! time,%f", t1);
    return 0;
  }
  double v1 = 0, v2 = 0;
  if (!odometerValue(odometerSource, t1, v1) || !odometerValue(odometerSource, t2, v2)) return 0;
  return v2 - v1;
}

void GXPedometerPaceFusion::adapt(double t, double p) {
  double c = 0;
  if (p < kFastPace)
    c = 1;
  else if (p < kSlowPace)
    c = static_cast<float>((kSlowPace - p) / kPaceSpan);
  // A pace of 0.5 gives c of about 0.318, hence a window of about 161 s and a time constant of
  // about 46 s.
  window = 120 + 60 * (1 - c);
  timeConstant = (settleUntil < t && t < settleUntil + 20) ? 6.666666666666667 : 15 + 45 * (1 - c);
}

double GXPedometerPaceFusion::update(double t) {
  hold = false;
  if (!initialized) {
    lastResetTime = t;
    settleUntil = t + 15;
    initialized = true;
  }
  double target = 0, p = 0, r = 0;
  GXExtendedStepCountEntry e;
  if (stepBuffer.getNearest(e, t)) {
    p = e.base.currentPace;
    r = e.addition.rawPace;
    adapt(t, p);
    if (std::fabs(r - lastRawPace) > 0.15 * lastPedometerPace) {
      lastResetTime = t;
      settleUntil = t + 15;
      // After a zero pace fusedPace is 0 too, so the full difference starts it at p; otherwise 85
      // % of the change is taken over at once.
      fusedPace += lastPedometerPace == 0 ? (p - lastPedometerPace) : 0.85 * (p - lastPedometerPace);
    }
    // The first odometer entry after the reset's settling point, with one
    // at or before it.
    const auto& s = odometerSource.samples;
    const double edge = lastResetTime + 5;
    bool pair = false;
    double tStart = 0;
    for (size_t i = 1; i < s.size(); ++i)
      if (s[i - 1].startTime <= edge && s[i].startTime > edge) {
        pair = true;
        tStart = s[i].startTime;
        break;
      }
    if (p > 0 && pair) {
      double odometerPace = 0;
      const double from = std::max(t - window, tStart);
      if (t - from >= 10) {
        double speed = getOdometerDistance(from, t) / (t - from);
        // Speed stays 0 when an odometer value is missing, which leaves odometerPace at 0 and
        // leads to the fallback below.
        if (speed > 0) odometerPace = 1 / speed;
      }
      if (odometerPace > 0) {
        lastOdometerPaceTime = t;
        target = odometerPace;
        const double mean = (p + odometerPace) / 2;
        const double diff = std::fabs(p - odometerPace);
        // How far fusedPace lies outside the span between both paces: for 0.7 and 0.6, a fused
        // 0.85 gives 0.2 - 0.05 = 0.15.
        const double h = std::fabs(fusedPace - mean) - diff / 2;
        if (h > 0.25 * diff && h > 0.15 * mean) {
          // The 20 s apply to this update; the moved settleUntil makes adapt choose 6.67 s for the
          // next ones.
          settleUntil = t;
          timeConstant = 20;
        }
      } else {
        target = p;
        if (lastResetTime < lastOdometerPaceTime && t - lastOdometerPaceTime < 20) hold = true;
      }
    } else if (p > 0) {
      target = p;
    }
  }
  double result = 0;
  if (p > 0) {
    if (hold) {
      result = fusedPace;
    } else {
      const double dt = lastUpdateTime < 0 ? 2.56 : t - lastUpdateTime;
      result = fusedPace + dt / (dt + timeConstant) * (target - fusedPace);
    }
  }
  lastPedometerPace = p;
  lastRawPace = r;
  fusedPace = result;
  lastUpdateTime = t;
  return result;
}

/*
 * Turns a stream of cumulative height counts into a smoothed climb rate and a terrain grade, one
 * entry per call. Each call places the entry relative to a stored origin, trims the window, refits
 * the line, tests the point against the earlier line, and then grades from the resulting slope.
 * Origins, window, line and descent state carry over between calls, so add must run once after
 * each append, in arrival order.
 */
#include "geofixd/Daemon/Providers/Motion/Fitness/GXElevationGradeEstimator.h"

#include <cmath>
#include <limits>

#include "geofixd/Shared/GXLogInterface.h"

GXElevationGradeEstimator::GXElevationGradeEstimator() {
  previous.startTime = std::numeric_limits<double>::min();
  for (int k = kWindowPoints - 1; k >= 0; --k) weights.push_back(std::pow(kWeightBase, static_cast<float>(k)));
  xs.push_back(0);
  ys.push_back(0);
}

float GXElevationGradeEstimator::altitudeOf(const GXElevationChangeEntry& e) {
  // Each count is converted before subtracting, so a net descent comes out negative: 100 up and
  // 250 down give -1.5 m.
  return (static_cast<float>(e.elevationAscended) - static_cast<float>(e.elevationDescended)) * 0.01f;
}

// Requires a non-empty deque, since back() is taken at once. The regime branch also reads the
// second-newest entry, which exists because a lone sample returns early.
void GXElevationGradeEstimator::add(std::deque<GXElevationChangeEntry>& samples, bool loggingEnabled) {
  GXElevationChangeEntry& s = samples.back();
  const GXElevationChangeEntry entry = s;
  const float altitude = altitudeOf(entry);

  if (std::fabs(entry.startTime - previous.startTime) > kResetGap || samples.size() < 2) {
    previous = entry;
    altitudeOrigin = altitude;
    timeOrigin = entry.startTime;
    s.gradeType = kUngraded;
    s.verticalSpeed = 0;
    xs.assign(1, 0.0f);
    ys.assign(1, 0.0f);
    return;
  }

  float y = altitude - altitudeOrigin;
  float x = static_cast<float>(entry.startTime - timeOrigin);
  xs.push_back(x);
  ys.push_back(y);
  // Trimming stops at two points, the fewest that define a slope: x values 0, 60 and 121 span 121
  // s, so 0 goes and 60 and 121 stay.
  while (xs.back() - xs.front() > kWindowSpan && xs.size() >= 3) {
    if (loggingEnabled)
      GXLOG("Generic", kGXLogStatus, "Updating Elevation, beyond time window, buffer size, %lu, deltaTime, %f\n",
            static_cast<unsigned long>(xs.size()), static_cast<double>(xs.back() - xs.front()));
    xs.pop_front();
    ys.pop_front();
  }

  // Saved before the refit, because the new point would pull the line towards itself and hide a
  // jump.
  const float mOld = m;
  const float bOld = b;
  // Newest first; points beyond the 120 weights (only when more than 120 fall
  // inside the window) are left out of the fit.
  double S = 0, Sx = 0, Sy = 0, Sxy = 0, Sxx = 0;
  const size_t n = xs.size();
  for (size_t k = 0; k < n && k < static_cast<size_t>(kWindowPoints); ++k) {
    const double w = weights[kWindowPoints - 1 - k];
    const double xi = xs[n - 1 - k];
    const double yi = ys[n - 1 - k];
    S += w;
    Sx += w * xi;
    Sy += w * yi;
    Sxy += w * xi * yi;
    Sxx += w * xi * xi;
  }
  // Zero when all x are equal: two entries both at x = 0 give Sx = Sxx = 0, and dividing would be
  // undefined.
  const double D = S * Sxx - Sx * Sx;
  if (D != 0) {
    m = static_cast<float>((Sxy * S - Sy * Sx) / D);
    b = static_cast<float>((Sxx * Sy - Sx * Sxy) / D);
  }

  const float e = mOld * x + bOld - y;
  if (static_cast<double>(e) * e > kRegimeError) {
    const GXElevationChangeEntry& q = samples[samples.size() - 2];
    const float newTimeOrigin = static_cast<float>(q.startTime);
    const float newAltitudeOrigin = altitudeOf(q);
    // Shifts stored points into the new frame before the origins are overwritten: with the origin
    // moving from 500 to 519, a point at x = 20 moves to 1.
    const float dx = static_cast<float>(timeOrigin - newTimeOrigin);
    const float dy = altitudeOrigin - newAltitudeOrigin;
    for (float& xi : xs) xi += dx;
    for (float& yi : ys) yi += dy;
    timeOrigin = newTimeOrigin;
    altitudeOrigin = newAltitudeOrigin;
    if (xs.size() >= 2 && xs[1] != xs[0]) {
      m = (ys[1] - ys[0]) / (xs[1] - xs[0]);
      b = ys[0] - m * xs[0];
    }
    if (loggingEnabled)
      GXLOG("Generic", kGXLogStatus,
            "Online grade estimation regime change, time start, %.2lf, elevationAscended, %d, elevationDescended, "
            "%d,input_altitude, %.4f, Prediction Error, %.4f\n",
            entry.startTime, static_cast<int>(entry.elevationAscended), static_cast<int>(entry.elevationDescended),
            static_cast<double>(y), static_cast<double>(e) * e);
  }

  s.verticalSpeed = m;
  // Uses the fitted slope, not the end points' difference, so noise in one sample counts less: 0.1
  // m/s needs over 20 s of window to pass 2 m.
  const float a = (xs.back() - xs.front()) * m;
  // Expiry is checked before grading: after a steep entry at 100 s, a flat one at 115 s is still
  // downhill, one at 116 s is level.
  if (entry.startTime - lastDescentTime > kDescentHold) {
    descending = false;
    lastDescentTime = -1;
  }
  int32_t grade;
  if (a > kGradeChange) {
    grade = kUphill;
    descending = false;
  } else if (a < -kGradeChange) {
    grade = kDownhill;
    lastDescentTime = entry.startTime;
    descending = true;
  } else {
    grade = descending ? kDownhill : kLevel;
  }
  s.gradeType = grade;
  if (loggingEnabled)
    GXLOG("Generic", kGXLogStatus,
          "Online grade estimation, gradeType, %d, time start, %.2lf, altitude delta, %.2f, vspeed, %.2f, param_m, "
          "%f, param_b, %f,xbufferFront, %f,xbufferBack, %f, elevationAscended, %d, elevationDescended, %d, "
          "input_altitude, %.4f\n",
          grade, entry.startTime, static_cast<double>(a), static_cast<double>(m), static_cast<double>(m),
          static_cast<double>(b), static_cast<double>(xs.back()), static_cast<double>(xs.front()),
          static_cast<int>(entry.elevationAscended), static_cast<int>(entry.elevationDescended),
          static_cast<double>(y));
  previous = entry;
}

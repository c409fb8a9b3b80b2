// GXDigitalElevationModel::GXDEMAltitudeFilter (declared with the model).
#include <cmath>

#include "geofixd/Daemon/Providers/Location/Elevation/GXDigitalElevationModel.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
// Measurement noise while a hold runs. It brings the gain P / (P + R) close to zero: with P = 50
// the gain is 50 / 10050, about 0.005, so a height 100 m away moves the estimate by 0.5 m.
constexpr double kHoldNoise = 10000;
constexpr double kMaxTimeStep = 2400;        // s
constexpr double kMaxJump = 3500;            // m
constexpr double kMaxHoldAge = 1800;         // s
constexpr double kMinHoldInterval = 30;      // s
constexpr double kHoldScore = 4.1;
}  // namespace

using Filter = GXDigitalElevationModel::GXDEMAltitudeFilter;

// Takes the measurement as the whole state: the estimate equals it and P equals its variance. Hold
// flags and scores go too, else an old hold would continue from a place that no longer fits.
void Filter::restart(double heightDEM, double heightVariance, double& height, double& variance) {
  x = heightDEM;
  R = P = heightVariance;
  holdStart.time = 0;
  descentHold = ascentHold = false;
  cleared = 0;
  distance = 0;
  negativeSlopeScore = positiveSlopeScore = 0;
  height = heightDEM;
  variance = P;
}

void Filter::reset(double height, double variance, double& outHeight, double& outVariance) {
  restart(height, variance, outHeight, outVariance);
}

void Filter::init() {
  *this = GXDEMAltitudeFilter();
  holdStart = {};
  previous = {0, 0, 0, 0, 0};
  current = {0, 0, 0, 0, 0};
}

bool Filter::update(double heightDEM, double heightVariance, double latitude_degs, double longitude, double time,
                    double& height, double& variance) {
  if (latitude_degs > 90.0) {
    GXLOG_ERROR("DEM,latitude_degs > 90.0\n");
    return false;
  }
  if (latitude_degs < -90.0) {
    GXLOG_ERROR("DEM,latitude_degs < -90.0\n");
    return false;
  }
  if (heightDEM < -500) {
    GXLOG_ERROR("DEM,heightDEM < -500. Lowest point on Earth is approximately -420 m (Dead Sea).\n");
    return false;
  }
  // Written as a negation so that a NaN variance is refused as well.
  if (!(heightVariance > 0)) {
    GXLOG_ERROR("DEM,heightVariance <= 0\n");
    return false;
  }
  // NaN positions, heights and times would poison the state for good.
  if (std::isnan(latitude_degs) || std::isnan(longitude) || std::isnan(heightDEM) || std::isnan(time)) {
    GXLOG_ERROR("DEM,filter input is not a number\n");
    return false;
  }
  // Runs only after the checks above, so a refused measurement never becomes the reference for the
  // next time step, distance and slope.
  previous = current;
  current = {latitude_degs, longitude, heightDEM, heightVariance, time};
  if (x == kNotStarted) {
    restart(heightDEM, heightVariance, height, variance);
    return true;
  }
  xSaved = x;
  const double dt = time - previous.time;
  if (dt < 0) {
    GXLOG("Generic", kGXLogWarning, "DEM,deltaT < 0. DEM height filter was internal_reset.\n");
    restart(heightDEM, heightVariance, height, variance);
    return true;
  }
  if (dt > kMaxTimeStep) {
    GXLOG("Generic", kGXLogStatus, "DEM, Height filter timed out. DEM height filter was internal_reset.\n");
    restart(heightDEM, heightVariance, height, variance);
    return true;
  }
  distance = distanceCalc.calculateHorizontalDistance(current.latitude, current.longitude, previous.latitude,
                                                      previous.longitude, heightDEM);
  if (distance > kMaxJump) {
    GXLOG("Generic", kGXLogStatus,
          "DEM, Height filter exceeded maximum change in horizontal position. DEM height filter was "
          "internal_reset.\n");
    restart(heightDEM, heightVariance, height, variance);
    return true;
  }
  // Slope between the last two measurements, not against the estimate. Under 5 m it counts as
  // flat, which also avoids a division by zero at an unchanged position.
  const double s = distance < 5 ? 0 : (heightDEM - previous.height) / distance;
  xPrevious = xSaved;
  Q = 1.3 * dt;
  P += Q;
  R = kHoldNoise;
  if (descentHold || ascentHold) {
    const double e = distanceCalc.calculateHorizontalDistance(current.latitude, current.longitude,
                                                              holdStart.latitude, holdStart.longitude, heightDEM);
    // A descent hold ends once the terrain is no more than 7 % of the distance below the start
    // height, an ascent hold once it is no more than 10 % above. An ascent held at 300 m ends 444
    // m away at 344.4 m or lower.
    const bool ends = descentHold ? heightDEM >= holdStart.height - 0.07 * e
                                  : heightDEM <= holdStart.height + 0.1 * e;
    if (ends) {
      descentHold = ascentHold = false;
      negativeSlopeScore = positiveSlopeScore = 0;
      holdStart.time = time;
      R = std::fabs(s) > 0.18 ? heightVariance * 10 : heightVariance;
    } else if (time - holdStart.time > kMaxHoldAge || e > kMaxJump) {
      restart(heightDEM, heightVariance, height, variance);
      return true;
    }
  } else {
    const double slope = std::fabs(s);
    double weight = 0;
    // Steeper ground gets more noise and adds more to the score of its direction. A slope of 0.36
    // adds 1 a step and passes 4.1 on the fifth; 0.45 adds 2 and passes on the third.
    if (slope > 0.4) {
      R = 25 * heightVariance;
      weight = 2;
    } else if (slope > 0.32) {
      R = 20 * heightVariance;
      weight = 1;
    } else if (slope > 0.18) {
      R = 5 * heightVariance;
      weight = 0.5;
    } else {
      R = heightVariance;
    }
    (s < 0 ? negativeSlopeScore : positiveSlopeScore) += weight;
    const bool holdDue = time - holdStart.time > kMinHoldInterval;
    const auto startHold = [&] {
      // The hold is anchored at this position but at the estimate from before this step, because
      // the new height is the one in doubt.
      holdStart = {current.latitude, current.longitude, xPrevious, time};
      R = kHoldNoise;
    };
    if (s > 0.32 && positiveSlopeScore > kHoldScore && holdDue) {
      ascentHold = true;
      startHold();
    } else if (s < -0.32 && negativeSlopeScore > kHoldScore && holdDue) {
      descentHold = true;
      startHold();
    } else if (slope < 0.18) {
      negativeSlopeScore = positiveSlopeScore = 0;
    }
  }
  const double K = P / (P + R);
  x = xPrevious + K * (heightDEM - xPrevious);
  P = P * (1 - K);
  height = x;
  variance = P;
  return true;
}

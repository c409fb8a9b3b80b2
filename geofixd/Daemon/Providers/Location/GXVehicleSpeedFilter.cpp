#include "geofixd/Daemon/Providers/Location/GXVehicleSpeedFilter.h"

#include <cmath>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr double kMinPublishInterval = 0.9;
constexpr double kGnssWindow = 1.5;
}  // namespace

void GXVehicleSpeedFilter::update(double time, double vehicleSpeed, bool& publish, double& speedToPublish) {
  publish = false;
  speedToPublish = -1;
  // Written so that a speed that is not a number (or infinite) is refused
  // like a negative one: it would be published and then compare as no speed.
  if (!(vehicleSpeed >= 0 && std::isfinite(vehicleSpeed))) {
    GXLOG_ERROR("unexpected,vehicleSpeed < 0");
    return;
  }
  if (!(time >= 0 && std::isfinite(time))) return;
  fVehicle = {vehicleSpeed, time};
  if (fPublished.speed >= 0 && time < fPublished.time) {
    // The clock went back: what was published and taken no longer orders.
    fPublished = TimedSpeed();
    fGnss = TimedSpeed();
    return;
  }
  if (time - fPublished.time >= kMinPublishInterval && time - fGnss.time >= kGnssWindow) {
    publish = true;
    fPublished = fVehicle;
    speedToPublish = vehicleSpeed;
  }
}

void GXVehicleSpeedFilter::updateWithLocation(const GXClientLocation& fix, bool& publish, double& speedToPublish) {
  publish = false;
  speedToPublish = -1;
  if (!(fix.speed >= 0 && std::isfinite(fix.speed)) || !std::isfinite(fix.timestamp)) return;
  if (fix.type != kGXLocationTypeGPS && fix.type != kGXLocationTypeAccessory &&
      fix.type != kGXLocationTypeGPSCoarse) {
    return;
  }
  fGnss = {fix.speed, fix.timestamp};
  if (std::fabs(fGnss.time - fVehicle.time) < kGnssWindow) {
    publish = true;
    fPublished = fGnss;
    speedToPublish = fix.speed;
  }
}

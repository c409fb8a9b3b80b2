// GXVehicleSpeedFilter: chooses which speed is published as the vehicle's
// speed, the one the vehicle reports or the speed of a recent GNSS-class fix.
//
// A GNSS speed is published whenever a vehicle speed arrived within 1.5 s of
// it; a vehicle speed only when the last published speed is at least 0.9 s
// old and no GNSS speed was taken in the last 1.5 s. A vehicle time earlier
// than the last published one (the clock went back) forgets the published
// and GNSS speeds. A speed or time that is not a finite number is ignored
// (a vehicle speed is reported at ERROR, as a negative one is).
//
// Contract: pure computation owned by the location filter controller's silo;
// no lock.
//
//   GXVehicleSpeedFilter filter;
//   bool publish; double speed;
//   filter.update(now, canBusSpeed, publish, speed);
//   if (publish) send(speed);
#pragma once

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

class GXVehicleSpeedFilter {
 public:
  struct TimedSpeed {
    double speed = -1;  // m/s; < 0: none
    double time = 0;    // s
  };

  GXVehicleSpeedFilter() = default;
  virtual ~GXVehicleSpeedFilter() = default;

  void update(double time, double vehicleSpeed, bool& publish, double& speedToPublish);
  void updateWithLocation(const GXClientLocation& fix, bool& publish, double& speedToPublish);

  const TimedSpeed& published() const { return fPublished; }
  const TimedSpeed& vehicle() const { return fVehicle; }
  const TimedSpeed& gnss() const { return fGnss; }

 private:
  TimedSpeed fPublished;
  TimedSpeed fVehicle;
  TimedSpeed fGnss;
};

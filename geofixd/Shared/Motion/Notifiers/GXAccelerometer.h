// GXAccelerometer: the accelerometer's sample notifier.
//
// So far only its sample record, which the notifier delivers to its clients
// and the sensor network packets carry. A plain value copied bytewise
// (24 bytes: the timestamp, then three floats and 4 bytes of padding). No
// locking.
//
//   GXAccelerometer::Sample s{1000.0, {{0.0f, 0.0f, -1.0f}}};
//   packet.write(s);
#pragma once

#include <cstddef>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXAccelerometer {
 public:
  struct Sample {
    double timestamp;                       // sensor time, seconds
    GXMotionTypeAcceleration acceleration;  // g, as the sensor reports it
  };
};

static_assert(sizeof(GXAccelerometer::Sample) == 24);
static_assert(offsetof(GXAccelerometer::Sample, acceleration) == 8);

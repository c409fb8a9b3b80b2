// GXGyro: the gyro's sample notifier.
//
// So far only its two records, which the notifier delivers to its clients
// (Sample on notification 0, Temperature on 1) and the sensor network packets
// carry. Plain values copied bytewise: Sample is 24 bytes (the timestamp,
// three floats, the sample number, the trigger flag, one byte of padding),
// Temperature 16. No locking.
//
//   GXGyro::Sample s{1000.0, {{0.01f, -0.02f, 0.0f}}, 7, false};
//   GXGyro::Temperature t{1000.0, 31.5f};
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXGyro {
 public:
  struct Sample {
    double timestamp;                       // sensor time, seconds
    GXMotionTypeRotationRate rotationRate;  // rad/s, as the sensor reports it
    uint16_t sampleNum;                     // bits 16-31 of the sensor's flags word
    bool triggered;                         // flags bits 8 and 9 both set
  };

  struct Temperature {
    double timestamp;   // of the gyro sample during which it was read
    float temperature;  // degrees Celsius
  };
};

static_assert(sizeof(GXGyro::Sample) == 24);
static_assert(offsetof(GXGyro::Sample, rotationRate) == 8);
static_assert(offsetof(GXGyro::Sample, sampleNum) == 20);
static_assert(offsetof(GXGyro::Sample, triggered) == 22);
static_assert(sizeof(GXGyro::Temperature) == 16);

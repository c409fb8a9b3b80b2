// GXMotionTypes: the small motion value records that cross subsystems (the
// port routines, the calibration databases, the client codecs).
//
// Plain float triples; on the wire each takes a 16-byte slot (x, y, z and 4
// bytes not read).
//
//   GXMotionTypeRotationRate rate{0.01f, -0.02f, 0.0f};
#pragma once

struct GXMotionTypeVector3 {
  float x = 0;
  float y = 0;
  float z = 0;
};

struct GXMotionTypeRotationRate : GXMotionTypeVector3 {};
struct GXMotionTypeMagneticField : GXMotionTypeVector3 {};
struct GXMotionTypeAcceleration : GXMotionTypeVector3 {};

// A gyro bias estimate (rad/s) with its variance.
struct GXMotionTypeGyroBiasAndVariance {
  GXMotionTypeVector3 bias;
  GXMotionTypeVector3 variance;
  bool doingBiasEstimation = false;
};

// Seconds of machine time (the monotonic clock).
using GXMotionTypeTimestamp = double;

struct GXMotionTypePressure {
  float pressure = 0;     // as the sensor reports it
  float temperature = 0;  // degrees Celsius, when a reader fills it
};

// GXPressure: the barometer's sample notifier.
//
// So far only its sample record, which the notifier delivers to its clients
// and the pressure calibration consumes. A plain value copied bytewise
// (16 bytes: the timestamp, then two floats). No locking.
//
//   GXPressure::Sample s{1000.0, 101.3f, 31.5f};
//   estimator.addSample(s);
#pragma once

class GXPressure {
 public:
  struct Sample {
    double timestamp;   // sensor time, seconds
    float pressure;     // as the sensor reports it
    float temperature;  // degrees Celsius, the last reading
  };
};

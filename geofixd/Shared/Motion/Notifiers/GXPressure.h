// GXPressure: the barometer's sample notifier.
//
// A GXMotionNotifier ("GXPressure", one notification: 0 = samples). Its
// update interval is also the sensor's batch interval (never more than one
// sample batched). The temperature is read with the first sample and then
// every divisor-th, the divisor being 1/interval rounded (halves away from
// zero) for intervals below 1 s, else 1: about once a second. Samples
// arriving while the interval is 0 are dropped. Logged when "LogPressure"
// is on.
//
// instance() makes it once, only with a barometer present (else null). All
// callbacks run on the motion thread. Sample is a plain value copied
// bytewise (16 bytes: the timestamp, then two floats); the pressure
// calibration consumes it too.
//
//   GXPressure::Sample s{1000.0, 101.3f, 31.5f};
//   estimator.addSample(s);
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXSensorInterface;

class GXPressure : public GXMotionNotifier {
 public:
  struct Sample {
    double timestamp;   // sensor time, seconds
    float pressure;     // as the sensor reports it
    float temperature;  // degrees Celsius, the last reading
  };

  static GXPressure* instance();
  explicit GXPressure(GXSensorInterface* sensors);
  ~GXPressure() override;

  double minimumUpdateIntervalChanged(int notification, double& interval) override;

  static void onPressureData(void* info, const GXMotionTypePressure& pressure, const GXMotionTypeTimestamp* timestamp);

  int32_t temperatureDivisorForTesting() const { return divisor_; }

 private:
  void applyInterval();

  GXSensorInterface* sensors_;
  bool logSamples_ = false;
  bool logAsText_ = false;
  double updateInterval_ = 0;
  int32_t divisor_ = 1;
  int32_t counter_ = 0;
  float lastTemperature_ = 0;
  double lastTemperatureTime_ = 0;
};

static_assert(sizeof(GXPressure::Sample) == 16);

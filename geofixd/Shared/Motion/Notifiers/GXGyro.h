// GXGyro: the gyro's sample notifier.
//
// A GXMotionNotifier ("GXGyro", two notifications: 0 = samples, 1 =
// temperature). The gyro runs at the data interval, or at the temperature
// interval (the larger of the temperature clients' interval and 1 s) when
// that is shorter or there is no data client. The granted data interval is
// the sensor interface's real sample period. A temperature is read at most
// once per temperature interval (sensor time) and delivered on notification
// 1. Samples and temperatures are logged when "LogGyro" is on.
//
// instance() makes it once, only with a gyro present (else null). All
// callbacks run on the motion thread. Sample (24 bytes) and Temperature (16)
// are plain values copied bytewise.
//
//   GXMotionNotifier::CallbackDispatcher<GXGyro::Sample> d(&onSample, this);
//   if (auto* gyro = GXGyro::instance()) gyro->addDispatcher(0, &d, 0.01);
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXSensorInterface;

class GXGyro : public GXMotionNotifier {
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

  static GXGyro* instance();
  explicit GXGyro(GXSensorInterface* sensors);
  ~GXGyro() override;

  double minimumUpdateIntervalChanged(int notification, double& interval) override;

  static void onGyroData(void* info, const GXMotionTypeRotationRate& rate, const GXMotionTypeTimestamp* timestamp,
                         uint32_t flags);

  double temperatureIntervalForTesting() const { return temperatureInterval_; }

 private:
  void applyIntervals();

  GXSensorInterface* sensors_;
  bool logSamples_ = false;
  bool logAsText_ = false;
  double dataInterval_ = 0;
  double temperatureInterval_ = 0;
  double lastTemperatureTime_ = 0;
};

static_assert(sizeof(GXGyro::Sample) == 24);
static_assert(offsetof(GXGyro::Sample, rotationRate) == 8);
static_assert(offsetof(GXGyro::Sample, sampleNum) == 20);
static_assert(offsetof(GXGyro::Sample, triggered) == 22);
static_assert(sizeof(GXGyro::Temperature) == 16);

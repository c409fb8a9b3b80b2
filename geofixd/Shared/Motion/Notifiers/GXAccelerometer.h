// GXAccelerometer: the accelerometer's sample notifier.
//
// A GXMotionNotifier ("GXAccelerometer", one notification: 0 = samples)
// over the sensor interface: the minimum update and batch intervals its
// clients need configure the sensor (0 when the last client goes), and each
// sensor sample is logged when "LogAccelerometer" is on (text lines with
// "LogSensorAscii", else binary records) and delivered as a Sample.
//
// Guarantees:
// - instance() makes the notifier on its first call, once, and only when the
//   sensor interface reports an accelerometer; otherwise it stays null for
//   the rest of the process: callers check.
// - Samples arrive and are delivered on the motion thread; a delivery to
//   callback dispatchers allocates nothing.
// - Sample is a plain value copied bytewise (24 bytes: the timestamp, three
//   floats, 4 bytes of padding); the sensor network packets carry it too.
//
//   GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample> d(&onSample, this);
//   if (auto* accel = GXAccelerometer::instance()) accel->addDispatcher(0, &d, 0.01);
#pragma once

#include <cstddef>

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXSensorInterface;

class GXAccelerometer : public GXMotionNotifier {
 public:
  struct Sample {
    double timestamp;                       // sensor time, seconds
    GXMotionTypeAcceleration acceleration;  // g, as the sensor reports it
  };

  static GXAccelerometer* instance();
  // Over `sensors` (instance() uses the process's sensor interface).
  explicit GXAccelerometer(GXSensorInterface* sensors);
  ~GXAccelerometer() override;

  double minimumUpdateIntervalChanged(int notification, double& interval) override;
  double minimumBatchIntervalChanged(int notification, double& interval) override;

  static void onAccelerometerData(void* info, const GXMotionTypeAcceleration& acceleration,
                                  const GXMotionTypeTimestamp* timestamp);

 private:
  GXSensorInterface* sensors_;
  bool logSamples_ = false;
  bool logAsText_ = false;
};

static_assert(sizeof(GXAccelerometer::Sample) == 24);
static_assert(offsetof(GXAccelerometer::Sample, acceleration) == 8);

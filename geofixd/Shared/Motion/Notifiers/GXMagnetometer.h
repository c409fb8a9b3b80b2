// GXMagnetometer: the magnetometer's sample notifier.
//
// A GXMotionNotifier ("GXMagnetometer", one notification: 0 = samples). The
// interval its clients need is both the sensor's update and batch interval.
// While it runs it listens, as a spectator, to the magnetometer coexistence
// notifier: each sample is delivered minus the last offset published there
// (0 at first), and logged ("LogMagnetometer") as the sensor read it.
//
// instance() makes it once, only with a magnetometer present (else null).
// All callbacks run on the motion thread. Sample is a plain value copied
// bytewise (24 bytes).
//
//   GXMotionNotifier::CallbackDispatcher<GXMagnetometer::Sample> d(&onSample, this);
//   if (auto* m = GXMagnetometer::instance()) m->addDispatcher(0, &d, 0.04);
#pragma once

#include <cstddef>
#include <memory>

#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXSensorInterface;

class GXMagnetometer : public GXMotionNotifier {
 public:
  struct Sample {
    double timestamp;                 // sensor time, seconds
    GXMotionTypeMagneticField field;  // µT, minus the current offset
  };

  static GXMagnetometer* instance();
  explicit GXMagnetometer(GXSensorInterface* sensors);
  ~GXMagnetometer() override;

  double minimumUpdateIntervalChanged(int notification, double& interval) override;
  bool resetDAC();

  static void onMagnetometerData(void* info, const GXMotionTypeMagneticField& field,
                                 const GXMotionTypeTimestamp* timestamp);
  static void onOffset(const GXMotionTypeVector3& offset, void* info);

 private:
  GXSensorInterface* sensors_;
  bool logSamples_ = false;
  bool logAsText_ = false;
  std::unique_ptr<CallbackDispatcher<GXMotionTypeVector3>> offsetDispatcher_;
  float offsetX_ = 0, offsetY_ = 0, offsetZ_ = 0;
};

static_assert(sizeof(GXMagnetometer::Sample) == 24);

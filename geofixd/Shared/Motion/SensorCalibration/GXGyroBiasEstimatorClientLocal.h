// GXGyroBiasEstimatorClientLocal: the daemon's own client of the gyro bias
// estimator, through which device motion receives bias updates.
//
// instance() makes it once, only when a gyro is present (else null for the
// rest of the process). Registering hands the estimator a handler that logs
// each estimate and calls the callback with it; unregistering removes it.
//
//   if (auto* bias = GXGyroBiasEstimatorClientLocal::instance())
//     bias->registerWithGyroBiasEstimatorPrivate(&onBias, true, this);
#pragma once

#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimatorClient.h"

class GXSensorInterface;

class GXGyroBiasEstimatorClientLocal : public GXGyroBiasEstimatorClient {
 public:
  static GXGyroBiasEstimatorClientLocal* instance();
  // Made only when `sensors` has a gyro; null otherwise.
  static GXGyroBiasEstimatorClientLocal* createIfGyro(GXSensorInterface* sensors);

  ~GXGyroBiasEstimatorClientLocal() override;
  void registerWithGyroBiasEstimatorPrivate(Callback callback, bool flag, void* info) override;
  void unregister() override;

 private:
  GXGyroBiasEstimatorClientLocal() = default;
};

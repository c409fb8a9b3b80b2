/*
 * Adapts the C-style callback and info pointer of a client to the handler that the shared
 * estimator stores. The client itself holds no state: its address is the key under which the
 * estimator keeps the registration.
 */
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimatorClientLocal.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimator.h"

GXGyroBiasEstimatorClientLocal* GXGyroBiasEstimatorClientLocal::instance() {
  static GXGyroBiasEstimatorClientLocal* const client = createIfGyro(GXSensorInterfaceEvhid::instance());
  return client;
}

GXGyroBiasEstimatorClientLocal* GXGyroBiasEstimatorClientLocal::createIfGyro(GXSensorInterface* sensors) {
  return sensors && sensors->isGyroAvailable() ? new GXGyroBiasEstimatorClientLocal() : nullptr;
}

GXGyroBiasEstimatorClientLocal::~GXGyroBiasEstimatorClientLocal() = default;

void GXGyroBiasEstimatorClientLocal::registerWithGyroBiasEstimatorPrivate(Callback callback, bool flag, void* info) {
  // Registering again replaces the earlier callback, as the key is the same. The handler keeps
  // `info` as a bare pointer, so it must stay valid until unregister() returns.
  GXGyroBiasEstimator::instance()->updateClient(this, flag,
                                                [callback, info](const GXMotionTypeGyroBiasAndVariance& record) {
                                                  GXLOG("Motion", kGXLogStatus,
                                                        "GyroBias received by DeviceMotion in daemon\n");
                                                  if (callback) callback(record, info);
                                                });
}

// The null handler is what makes this a removal; the flag is then not stored. Without a
// registration it does nothing.
void GXGyroBiasEstimatorClientLocal::unregister() { GXGyroBiasEstimator::instance()->updateClient(this, false, nullptr); }

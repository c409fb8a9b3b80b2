// GXGyroBiasEstimatorClient: the base of the gyro bias estimator's clients.
// A client registers a callback that receives every bias estimate (with a
// flag the estimator reads) and unregisters before it goes.
//
//   class DeviceMotionBias : public GXGyroBiasEstimatorClient { ... };
#pragma once

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXGyroBiasEstimatorClient {
 public:
  using Callback = void (*)(const GXMotionTypeGyroBiasAndVariance& record, void* info);

  virtual ~GXGyroBiasEstimatorClient() = default;
  virtual void registerWithGyroBiasEstimatorPrivate(Callback callback, bool flag, void* info) = 0;
  virtual void unregister() = 0;
};

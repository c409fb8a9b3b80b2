// GXGyroBiasEstimator: estimates the gyro's bias for its clients.
//
// So far only the client side the daemon's own client needs: updateClient()
// removes a client and, given a handler, adds it again with its flag;
// publish() hands an estimate to every handler. The estimation itself, and
// the sensor subscriptions that follow the clients, come with the
// calibration. Both run on the motion thread (updateClient hops there and has
// taken effect when it returns).
//
//   GXGyroBiasEstimator::instance()->updateClient(this, true, [](const auto& r) { use(r); });
#pragma once

#include <functional>
#include <map>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXGyroBiasEstimatorClient;

class GXGyroBiasEstimator {
 public:
  using Handler = std::function<void(const GXMotionTypeGyroBiasAndVariance&)>;

  static GXGyroBiasEstimator* instance();

  void updateClient(GXGyroBiasEstimatorClient* client, bool flag, Handler handler);
  // On the motion thread.
  void publish(const GXMotionTypeGyroBiasAndVariance& record);
  size_t numberOfClients();

 private:
  struct Entry {
    bool flag = false;
    Handler handler;
  };
  std::map<GXGyroBiasEstimatorClient*, Entry> clients_;
};

/*
 * Keeps one handler per client, keyed by the client's address, and passes each published estimate
 * to all of them.
 */
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroBiasEstimator.h"

#include "geofixd/Shared/Motion/GXMotionCore.h"

GXGyroBiasEstimator* GXGyroBiasEstimator::instance() {
  static GXGyroBiasEstimator* const estimator = new GXGyroBiasEstimator();
  return estimator;
}

void GXGyroBiasEstimator::updateClient(GXGyroBiasEstimatorClient* client, bool flag, Handler handler) {
  GXMotionCore::runSync([&] {
    // Erasing first lets one path add, replace and remove: an empty handler simply leaves the
    // client out.
    clients_.erase(client);
    if (handler) clients_[client] = {flag, std::move(handler)};
  });
}

void GXGyroBiasEstimator::publish(const GXMotionTypeGyroBiasAndVariance& record) {
  // Walks the map without a lock; this relies on updateClient changing it on the same thread.
  for (const auto& [client, entry] : clients_) entry.handler(record);
}

size_t GXGyroBiasEstimator::numberOfClients() {
  size_t n = 0;
  GXMotionCore::runSync([&] { n = clients_.size(); });
  return n;
}

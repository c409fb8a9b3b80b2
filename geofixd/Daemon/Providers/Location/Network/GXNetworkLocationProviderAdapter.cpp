/*
 * Ties the life of the network location provider to its service. beginService, inside the silo,
 * makes the provider, hands it over as the notifier and gives the statistics code a callback that
 * reads its counters. endService withdraws that callback before the base class shuts down, so no
 * metrics query is sent to a provider that is going away.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"

// Registered with the vendor in GXNetworkLocationProvider.cpp.

void GXNetworkLocationProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXNetworkLocationProviderProtocol::protocol(),
                          &GXNetworkLocationProviderClientProtocol::protocol(), silo);
}

void GXNetworkLocationProviderAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXNetworkLocationProvider>(silo()));
  GXASSERT(notifier() != nullptr);
  // The metrics query runs on the collector's queue: the counters are read
  // in the service's silo.
  GXDaemonStats::setNetworkQueriesSource([](GXDaemonStats_Type::LocationNetworkQueries& record) {
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
      // With no provider the record stays as the caller passed it.
      if (provider != nullptr) provider->getMetric(record);
    });
  });
}

void GXNetworkLocationProviderAdapter::endService() {
  silo()->assertInside();
  GXDaemonStats::setNetworkQueriesSource(nullptr);
  GXNotifierServiceAdapter::endService();
}

GXNetworkLocationProvider* GXNetworkLocationProviderAdapter::adaptee() const {
  // Unchecked cast: it holds because beginService adopts exactly this type.
  return static_cast<GXNetworkLocationProvider*>(notifier());
}

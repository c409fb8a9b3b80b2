// GXNetworkLocationProviderAdapter: the service class that the vendor
// creates for "GXNetworkLocationProvider" (see GXNetworkLocationProvider).
// Its silo is the GXDispatchSilo "GXNetworkLocationProviderSilo", made once;
// beginService makes the process's one service and attaches it and lends
// GXDaemonStats its query counters; endService takes them back and shuts the
// notifier down.
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"

class GXNetworkLocationProviderAdapter
    : public GXServiceAdapter<GXNetworkLocationProviderAdapter, GXNotifierServiceAdapter,
                              GXNetworkLocationProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXNetworkLocationProviderSilo";
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXNetworkLocationProvider* adaptee() const;
};

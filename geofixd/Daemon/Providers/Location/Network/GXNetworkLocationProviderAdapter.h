// GXNetworkLocationProviderAdapter: the service class that the vendor
// creates for "GXNetworkLocationProvider" (see GXNetworkLocationProvider).
// Its silo is the GXDispatchSilo "GXNetworkLocationProviderSilo", made once;
// beginService makes the process's one service and attaches it, endService
// shuts the notifier down.
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"

class GXNetworkLocationProviderAdapter : public GXNotifierServiceAdapter,
                                         public virtual GXNetworkLocationProviderProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXNetworkLocationProvider* adaptee() const;
  void doAsync(Block block) override;
  void doAsyncWithReply(Block block, std::function<void()> reply) override;
  // Runs the block; the answer is always false.
  bool syncgetDoSync(Block block) override;
};

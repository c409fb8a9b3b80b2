// GXKernoteNotifierAdapter: the service class that the vendor creates for the
// name "GXKernoteNotifier" (see GXKernoteNotifier for what the service does).
//
// Its silo is the GXDispatchSilo "GXKernoteNotifierSilo", made once on first
// use. beginService attaches the process's one GXKernoteNotifier (made on the
// first beginService, never deleted); endService shuts it down. The inbound
// protocol GXKernoteNotifierProtocol runs a block on the notifier in its silo;
// the outbound protocol declares nothing. Every operation except getSilo runs
// in the adapter's silo.
//
//   GXServiceVendor::proxyForService("GXKernoteNotifier")
//       ->syncget(&GXKernoteNotifierProtocol::syncgetDoSync, block);
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"

class GXKernoteNotifierAdapter : public GXNotifierServiceAdapter, public virtual GXKernoteNotifierProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo();
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  // The attached notifier, or null.
  GXKernoteNotifier* adaptee() const;

  void doAsync(Block block) override;
  void doAsyncWithReply(Block block, std::function<void()> reply) override;
  // Runs the block; the answer is always false.
  bool syncgetDoSync(Block block) override;
};

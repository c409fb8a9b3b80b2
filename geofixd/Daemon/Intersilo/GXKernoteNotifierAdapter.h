// GXKernoteNotifierAdapter: the service class that the vendor creates for the
// name "GXKernoteNotifier" (see GXKernoteNotifier for what the service does).
//
// Its silo is the GXDispatchSilo "GXKernoteNotifierSilo", made once on first
// use. beginService makes the service's own GXKernoteNotifier; endService shuts
// it down and destroys it there, in its silo, so a service started again after
// a retirement has a new, working notifier. The inbound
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
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"

class GXKernoteNotifierAdapter
    : public GXServiceAdapter<GXKernoteNotifierAdapter, GXNotifierServiceAdapter, GXKernoteNotifierProtocol> {
 public:
  static constexpr const char* kSiloName = "GXKernoteNotifierSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  // The attached notifier, or null.
  GXKernoteNotifier* adaptee() const;
};

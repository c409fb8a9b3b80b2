// GXAutopauseProviderAdapter: the service class the vendor creates for
// "GXAutopauseProvider" (see GXAutopauseProvider).
//
// Its silo is the GXDispatchSilo "GXAutopauseProviderSilo", made once.
// beginService makes the provider once and adapts it; endService shuts it
// down. The inbound protocol runs a block on the provider in its silo.
//
//   GXServiceVendor::proxyForService("GXAutopauseProvider")
//       ->syncget(&GXAutopauseProviderProtocol::syncgetDoSync, block);
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider.h"

class GXAutopauseProviderProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXAutopauseProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXAutopauseProviderClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXAutopauseProviderAdapter
    : public GXServiceAdapter<GXAutopauseProviderAdapter, GXNotifierServiceAdapter, GXAutopauseProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXAutopauseProviderSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXAutopauseProvider* adaptee() const;
};

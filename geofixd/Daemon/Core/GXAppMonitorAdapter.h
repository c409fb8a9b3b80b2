// GXAppMonitorAdapter: the vended face of the application monitor
// ("GXAppMonitor" in the silo "GXAppMonitorSilo"). Its protocol runs blocks
// with the monitor in the monitor's silo. The adapter owns its monitor:
// beginService makes it (GXAppMonitor::instance answers it while it runs),
// endService shuts it down and destroys it in its silo, so a service started
// again after a retirement has a new, working monitor.
//
//   auto proxy = GXServiceVendor::proxyForService("GXAppMonitor");
//   proxy->syncget(&GXAppMonitorProtocol::syncgetDoSync,
//                  GXAppMonitorProtocol::Block([](GXAppMonitor* m) { ... }));
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"

class GXAppMonitor;

class GXAppMonitorProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = std::function<void(GXAppMonitor*)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // 0 once the block ran.
  virtual int syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXAppMonitorClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXAppMonitorAdapter
    : public GXServiceAdapter<GXAppMonitorAdapter, GXNotifierServiceAdapter, GXAppMonitorProtocol> {
 public:
  static constexpr const char* kSiloName = "GXAppMonitorSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  // The attached monitor, or null.
  GXAppMonitor* adaptee() const;
};

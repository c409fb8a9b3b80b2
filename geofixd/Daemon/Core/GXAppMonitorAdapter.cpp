#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"

#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

const GXIntersiloProtocol& GXAppMonitorProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAppMonitorProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXAppMonitorProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXAppMonitorProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXAppMonitorProtocol, syncgetDoSync)
                                           .build());
  return p;
}

const GXIntersiloProtocol& GXAppMonitorClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXAppMonitorClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

void GXAppMonitorAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXAppMonitorProtocol::protocol(), &GXAppMonitorClientProtocol::protocol(), silo);
}

GXAppMonitorAdapter::GXAppMonitorAdapter() = default;
GXAppMonitorAdapter::~GXAppMonitorAdapter() = default;

void GXAppMonitorAdapter::beginService() {
  silo()->assertInside();
  monitor_ = std::make_unique<GXAppMonitor>(silo());
  setAdaptedNotifier(monitor_.get());
  GXAppMonitor::setInstance(monitor_.get());
  GXASSERT(notifier() != nullptr);
}

void GXAppMonitorAdapter::endService() {
  silo()->assertInside();
  if (!monitor_) return;
  monitor_->shutdown();
  GXAppMonitor::setInstance(nullptr);
  // Calls still queued behind the retirement find no monitor.
  invalidate();
  monitor_.reset();
}

GXAppMonitor* GXAppMonitorAdapter::adaptee() const { return static_cast<GXAppMonitor*>(notifier()); }

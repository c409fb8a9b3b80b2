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

void GXAppMonitorAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXAppMonitor>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXAppMonitor* GXAppMonitorAdapter::adaptee() const { return static_cast<GXAppMonitor*>(notifier()); }

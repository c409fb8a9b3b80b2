#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

bool GXFenceManagerAdapter::isSupported() {
  static const bool supported = (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderFences) != 0;
  return supported;
}

void GXFenceManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXFenceManagerProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(), silo);
}

void GXFenceManagerAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXFenceManager>(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXFenceManagerAdapter::endService() { GXNotifierServiceAdapter::endService(); }

GXFenceManager* GXFenceManagerAdapter::adaptee() const { return static_cast<GXFenceManager*>(notifier()); }

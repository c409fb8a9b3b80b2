/*
 * Hands the notifier's two protocols and its silo to the base class, then builds the notifier
 * inside that silo and passes its ownership to the base.
 */
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifierAdapter.h"

#include "geofixd/Shared/GXLogInterface.h"

void GXVehicleConnectionNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXVehicleConnectionNotifierProtocol::protocol(),
                          &GXVehicleConnectionNotifierClientProtocol::protocol(), silo);
}

void GXVehicleConnectionNotifierAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXVehicleConnectionNotifier>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXVehicleConnectionNotifier* GXVehicleConnectionNotifierAdapter::adaptee() const {
  // This downcast has no runtime check; it relies on beginService adopting exactly this type.
  return static_cast<GXVehicleConnectionNotifier*>(notifier());
}

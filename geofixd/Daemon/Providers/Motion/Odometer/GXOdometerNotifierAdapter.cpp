/*
 * Connects the odometer service to the intersilo machinery: initInSilo binds the two protocols to
 * the silo, and beginService picks and adopts the notifier variant that fits the platform.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierAdapter.h"

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierCompanion.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierWatch.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

void GXOdometerNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXOdometerNotifierProtocol::protocol(), &GXOdometerNotifierClientProtocol::protocol(),
                          silo);
}

void GXOdometerNotifierAdapter::beginService() {
  silo()->assertInside();
  if (GXPlatformInfo::instance().isWatch()) {
    adoptNotifier(std::make_unique<GXOdometerNotifierWatch>(silo()));
  } else {
    // The coprocessor interface is requested on this branch, so a watch does not ask for it here.
    adoptNotifier(std::make_unique<GXOdometerNotifierCompanion>(silo(), GXMotionCoprocessorInterface::instance(0)));
  }
  // Reported as the notifier's own source, where the failure is documented.
  if (notifier() == nullptr)
    GXAssertFailed(GX_SOURCE_ROOT "Daemon/Providers/Motion/Odometer/GXOdometerNotifier.cpp", 9, __PRETTY_FUNCTION__);
}

GXOdometerNotifier* GXOdometerNotifierAdapter::adaptee() const {
  // The downcast holds because beginService adopts nothing but the two GXOdometerNotifier
  // variants; a null notifier stays null.
  return static_cast<GXOdometerNotifier*>(notifier());
}

/*
 * Connects the notifier to its service adapter: initInSilo supplies both protocols and the silo,
 * then beginService creates the notifier inside that silo and hands over ownership.
 */
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifierAdapter.h"

#include "geofixd/Shared/GXLogInterface.h"

void GXFitnessTrackingNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXFitnessTrackingNotifierProtocol::protocol(),
                          &GXFitnessTrackingNotifierClientProtocol::protocol(), silo);
}

void GXFitnessTrackingNotifierAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXFitnessTrackingNotifier>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXFitnessTrackingNotifier* GXFitnessTrackingNotifierAdapter::adaptee() const {
  // The unchecked cast holds because beginService adopts exactly this type.
  return static_cast<GXFitnessTrackingNotifier*>(notifier());
}

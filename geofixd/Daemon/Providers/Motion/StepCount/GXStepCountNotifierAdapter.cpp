/*
 * Decides once whether the device can count steps, binds the service's two protocols to its silo,
 * and there builds the notifier that callers reach through adaptee.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifierAdapter.h"

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

bool GXStepCountNotifierAdapter::isSupported() {
  // Worked out on the first call and kept for the life of the process.
  static const bool supported =
      GXMotionCoprocessorInterface::instance(0) != nullptr && !GXPlatformInfo::instance().isTabletClass();
  return supported;
}

void GXStepCountNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXStepCountNotifierProtocol::protocol(), &GXStepCountNotifierClientProtocol::protocol(),
                          silo);
}

void GXStepCountNotifierAdapter::beginService() {
  silo()->assertInside();
  GXStepCountInterface* steps = GXMotionCoprocessorInterface::instance(0);
  // The adapter takes ownership of the notifier, which holds the interface only as a raw pointer,
  // so the interface must outlive it.
  adoptNotifier(std::make_unique<GXStepCountNotifier>(silo(), steps));
  GXASSERT(notifier() != nullptr);
}

GXStepCountNotifier* GXStepCountNotifierAdapter::adaptee() const {
  // The unchecked cast holds because beginService adopts exactly this type; null stays null.
  return static_cast<GXStepCountNotifier*>(notifier());
}

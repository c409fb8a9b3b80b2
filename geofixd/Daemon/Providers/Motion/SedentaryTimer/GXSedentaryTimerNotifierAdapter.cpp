#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifierAdapter.h"

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

bool GXSedentaryTimerNotifierAdapter::isSupported() {
  static const bool supported = GXPlatformInfo::instance().isHardwareGroupB();
  return supported;
}

void GXSedentaryTimerNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXSedentaryTimerNotifierProtocol::protocol(),
                          &GXSedentaryTimerNotifierClientProtocol::protocol(), silo);
}

void GXSedentaryTimerNotifierAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXSedentaryTimerNotifier>(silo(), GXMotionCoprocessorInterface::instance(0)));
  GXASSERT(notifier() != nullptr);
}

GXSedentaryTimerNotifier* GXSedentaryTimerNotifierAdapter::adaptee() const {
  return static_cast<GXSedentaryTimerNotifier*>(notifier());
}

/*
 * Decides which on-body notifier this process runs and ties it to the service's silo. The choice
 * is made when the service begins, from a setting, the coprocessor interface and the hardware, and
 * the adapter then holds the result.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifierAdapter.h"

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier6.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier7.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXEvhidManager.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

// The on-body family is the hardware with a built-in parameter set.
bool GXOnBodyNotifierAdapter::isSupported() {
  return GXOnBodyNotifier_Type::Params::parameterSetForHardware(GXPlatformInfo::instance().getHardwareType()) != 0;
}

std::unique_ptr<GXOnBodyNotifier> GXOnBodyNotifierAdapter::makeVariant(const std::shared_ptr<GXSilo>& silo) {
  bool forceAP = false;
  GXMotionCore::getSettings()->get("ForceAPOnBodyDetection", forceAP, -1);
  GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
  // Tested before any hardware check, so the setting wins even on a device that would qualify for
  // the coprocessor variant.
  if (forceAP || coprocessor == nullptr) return std::make_unique<GXOnBodyNotifier6>(silo);
  GXSensorInterfaceEvhid* sensors = GXSensorInterfaceEvhid::instance();
  GXEvhidManager* hid = GXEvhidManager::instance();
  // One of the three conditions is enough, and both pointers are tested before use. A version of
  // exactly 1 does not qualify by itself.
  if ((sensors != nullptr && sensors->quilletVersion() > 1) ||
      (hid != nullptr && (hid->isSPUAvailable() || hid->isAOPAvailable())) ||
      GXPlatformInfo::instance().isTabletClass()) {
    return std::make_unique<GXOnBodyNotifier7>(silo, coprocessor);
  }
  return std::make_unique<GXOnBodyNotifier6>(silo);
}

void GXOnBodyNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXOnBodyNotifierProtocol::protocol(), &GXOnBodyNotifierClientProtocol::protocol(), silo);
}

void GXOnBodyNotifierAdapter::beginService() {
  silo()->assertInside();
  // A notifier already held is kept, so a repeated begin does not replace it.
  if (notifier() == nullptr) adoptNotifier(makeVariant(silo()));
  GXASSERT(notifier() != nullptr);
}

// The cast is unchecked and relies on beginService adopting only what makeVariant returns. Before
// that the result is null.
GXOnBodyNotifier* GXOnBodyNotifierAdapter::adaptee() const { return static_cast<GXOnBodyNotifier*>(notifier()); }

#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXPlatformInfo.h"

using namespace GXLocationProvider_Type;

GXSimulatedLocationProvider::GXSimulatedLocationProvider(std::shared_ptr<GXSilo> silo)
    : GXLocationProvider("simulated", std::move(silo)) {}

bool GXSimulatedLocationProvider::registerForNotificationInternal(const Notification& notification) {
  GXMutexGuard guard(fMutex);
  GXLocationProvider::registerForNotificationInternal(notification);
  // A subscriber learns at once that nothing is simulated.
  if (notification == kNotificationLocation && !fSimulation) {
    notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, true, -1, false);
  }
  return true;
}

void GXSimulatedLocationProvider::setSimulationEnabled(bool enabled) {
  GXMutexGuard guard(fMutex);
  GXLocationProvider::setSimulationEnabled(enabled);
  if (enabled) {
    // No client is to be handed a stale location unavailable.
    clearNotification(kNotificationLocationUnavailable);
  } else {
    notifyClientsWithData(kNotificationLocationUnavailable, NotificationData{}, true, -1, false);
  }
}

bool GXSimulatedLocationProvider::doSync(const Block& block) {
  if (!GXServiceVendor::isServiceEnabled("GXSimulatedLocationProvider")) return false;
  auto proxy = GXServiceVendor::proxyForService("GXSimulatedLocationProvider");
  if (!proxy) return false;
  bool ran = false;
  proxy->syncget(&GXSimulatedLocationProviderProtocol::syncgetDoSync, Block([&](GXSimulatedLocationProvider* p) {
                   ran = true;
                   block(p);
                 }));
  return ran;
}

std::unique_ptr<GXSimulatedLocationProvider_Type::Client> GXSimulatedLocationProvider_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>("GXSimulatedLocationProvider", std::move(silo), std::move(callback), context);
}

const GXIntersiloProtocol& GXSimulatedLocationProviderProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSimulatedLocationProviderProtocol")
                                           .adopts(GXLocationProviderProtocol::protocol())
                                           .GX_INTERSILO_OP(GXSimulatedLocationProviderProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXSimulatedLocationProviderProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXSimulatedLocationProviderProtocol, syncgetDoSync)
                                           .build());
  return p;
}

bool GXSimulatedLocationProviderAdapter::isSupported() {
  static const bool supported = (GXPlatformInfo::instance().getProviders() & 0x2000u) != 0;
  return supported;
}

void GXSimulatedLocationProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXSimulatedLocationProviderProtocol::protocol(),
                          &GXNotifierServiceClientProtocol::protocol(), silo);
}

void GXSimulatedLocationProviderAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXSimulatedLocationProvider>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXSimulatedLocationProvider* GXSimulatedLocationProviderAdapter::adaptee() const {
  return dynamic_cast<GXSimulatedLocationProvider*>(notifier());
}

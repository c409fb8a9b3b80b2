#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/GXLogInterface.h"

std::unique_ptr<GXFilteredLocationController_Type::Client> GXFilteredLocationController_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>("GXFilteredLocationController", std::move(silo), std::move(callback), context);
}

const GXIntersiloProtocol& GXFilteredLocationControllerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXFilteredLocationControllerProtocol")
                                           .adopts(GXLocationProviderProtocol::protocol())
                                           .GX_INTERSILO_OP(GXFilteredLocationControllerProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXFilteredLocationControllerProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXFilteredLocationControllerProtocol, syncgetDoSync)
                                           .build());
  return p;
}

GXFilteredLocationController::Upstream GXFilteredLocationControllerAdapter::locationControllerUpstream() {
  GXFilteredLocationController::Upstream up;
  up.createClient = [](GXLocationProvider_Type::Client::Callback callback, void* context,
                       std::shared_ptr<GXSilo> silo) -> std::unique_ptr<GXLocationProvider_Type::Client> {
    return GXLocationController_Type::Client::create(std::move(callback), context, std::move(silo));
  };
  up.getNotification = [](const GXLocationProvider_Type::Notification& n, GXLocationProvider_Type::NotificationData& d) {
    bool has = false;
    GXLocationController::doSync([&](GXLocationController* c) {
      if (c) has = c->getNotification(n, d);
    });
    return has;
  };
  up.getLastLocation = [](GXClientLocation& l) {
    bool has = false;
    GXLocationController::doSync([&](GXLocationController* c) {
      if (c) has = c->getLastLocation(l);
    });
    return has;
  };
  up.isLocationUnavailableSent = [] {
    bool sent = false;
    GXLocationController::doSync([&](GXLocationController* c) {
      if (c) sent = c->isLocationUnavailableSent();
    });
    return sent;
  };
  return up;
}

bool GXFilteredLocationControllerAdapter::doSync(const Block& block) {
  if (!GXServiceVendor::isServiceEnabled("GXFilteredLocationController")) return false;
  auto proxy = GXServiceVendor::proxyForService("GXFilteredLocationController");
  if (!proxy) return false;
  bool ran = false;
  proxy->syncget(&GXFilteredLocationControllerProtocol::syncgetDoSync, Block([&](GXFilteredLocationController* c) {
                   ran = true;
                   block(c);
                 }));
  return ran;
}

void GXFilteredLocationControllerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXFilteredLocationControllerProtocol::protocol(),
                          &GXNotifierServiceClientProtocol::protocol(), silo);
}

void GXFilteredLocationControllerAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXFilteredLocationController>(silo(), locationControllerUpstream(),
                                                              GXFilteredLocationController::Upstream{}));
  GXASSERT(notifier() != nullptr);
}

GXFilteredLocationController* GXFilteredLocationControllerAdapter::adaptee() const {
  return dynamic_cast<GXFilteredLocationController*>(notifier());
}

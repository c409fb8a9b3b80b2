#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"

const GXIntersiloProtocol& GXClientManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXClientManagerProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, syncgetDoSync)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, setClientsRegionOfTypeTo)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, setClientsSignificantLocationChangeTo)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, setClientsSignificantLocationVisitTo)
                                           .build());
  return p;
}

const GXIntersiloProtocol& GXClientManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXClientManagerClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

std::shared_ptr<GXSilo> GXClientManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>([] {
    auto made = GXDispatchSilo::create("GXClientManagerSilo");
    // Sessions and stores only: nothing here waits for a socket, so a port
    // routine served on the I/O thread may look into it there.
    made->queue()->setNeverWaitsForIo();
    return made;
  }());
  return silo;
}

void GXClientManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXClientManagerProtocol::protocol(), &GXClientManagerClientProtocol::protocol(), silo);
}

void GXClientManagerAdapter::beginService() {
  GXClientManager* manager = adoptNotifier(std::make_unique<GXClientManager>(silo()));
  GXASSERT(manager != nullptr);
  manager->setStoreInterval(GXClientManager::kStoreInterval);
}

void GXClientManagerAdapter::endService() {
  // Written before the manager is shut down and destroyed with its sessions.
  if (GXClientManager* manager = adaptee()) manager->storeForShutdown();
  GXNotifierServiceAdapter::endService();
}

GXClientManager* GXClientManagerAdapter::adaptee() const { return static_cast<GXClientManager*>(notifier()); }

namespace {
const GXClientManager_Type::Name* nameOf(const std::shared_ptr<GXNotifierData>& data) {
  return data && data->data() ? static_cast<const GXClientManager_Type::Name*>(data->data()) : nullptr;
}
}  // namespace

void GXClientManagerAdapter::setClientsRegionOfTypeTo(std::shared_ptr<GXNotifierData> name, int32_t regionType,
                                                      bool on) {
  const GXClientManager_Type::Name* client = nameOf(name);
  GXClientManager* manager = adaptee();
  // A region type other than 0 and 1 is a broken invariant (asserted there).
  if (client && manager) manager->setClientRegionActive(*client, regionType, on);
}

void GXClientManagerAdapter::setClientsSignificantLocationChangeTo(std::shared_ptr<GXNotifierData> name, bool on) {
  const GXClientManager_Type::Name* client = nameOf(name);
  if (GXClientManager* manager = adaptee(); client && manager) manager->setClientSignificantLocationChangeActive(*client, on);
}

void GXClientManagerAdapter::setClientsSignificantLocationVisitTo(std::shared_ptr<GXNotifierData> name, bool on) {
  const GXClientManager_Type::Name* client = nameOf(name);
  if (GXClientManager* manager = adaptee(); client && manager) manager->setClientSignificantLocationVisitActive(*client, on);
}

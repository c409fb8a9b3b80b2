#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXDataProtectionManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXDataProtectionManagerProtocol::protocol(),
                          &GXDataProtectionManagerClientProtocol::protocol(), silo);
}

void GXDataProtectionManagerAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXDataProtectionManager>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXDataProtectionManager* GXDataProtectionManagerAdapter::adaptee() const {
  return static_cast<GXDataProtectionManager*>(notifier());
}

void GXDataProtectionManagerAdapter::fetchDataAvailabilityWithReply(
    std::function<void(GXDataProtectionManager_Type::DataAvailability)> reply) {
  GXDataProtectionManager* manager = adaptee();
  if (reply) reply(manager ? manager->getDataAvailability() : GXDataProtectionManager_Type::kDataAvailable);
}

void GXDataProtectionManagerAdapter::postDataAvailability() {
  GXLOG("Generic", kGXLogStatus, "client of GXDataProtectionManager is requesting a re-broadcast of data availability");
  if (GXDataProtectionManager* manager = adaptee()) manager->postDataAvailability();
}

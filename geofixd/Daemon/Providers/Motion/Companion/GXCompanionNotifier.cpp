#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

GXCompanionNotifier::GXCompanionNotifier(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

void GXCompanionNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) {
    block(nullptr);
    return;
  }
  proxy->syncget(&GXCompanionNotifierProtocol::syncgetDoSync, block);
}

std::string GXCompanionNotifier::notificationName(const GXCompanionNotifier_Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

namespace GXCompanionNotifier_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXCompanionNotifier::kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXCompanionNotifier_Type

const GXIntersiloProtocol& GXCompanionNotifierProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXCompanionNotifierProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXCompanionNotifierProtocol, syncgetDoSync)
          .build());
  return p;
}

#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

GXCompanionNotifier::GXCompanionNotifier(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

void GXCompanionNotifier::doSync(const Block& block) {
  // No companion notifier runs on this platform (see the header).
  if (block) block(nullptr);
}

std::string GXCompanionNotifier::notificationName(const GXCompanionNotifier_Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

namespace GXCompanionNotifier_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXCompanionNotifier::kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXCompanionNotifier_Type

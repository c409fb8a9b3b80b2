/*
 * Answers for the companion service where none is vended: doSync() calls its block with null,
 * doAsync() drops its block, and the remaining functions translate notification numbers and build
 * clients.
 */
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

GXCompanionNotifier::GXCompanionNotifier(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

// The block runs on the calling thread before this returns. An empty block is skipped, since
// calling an empty std::function throws.
void GXCompanionNotifier::doSync(const Block& block) {
  // No companion notifier runs on this platform (see the header).
  if (block) block(nullptr);
}

void GXCompanionNotifier::doAsync(const Block&) {
  // Nothing is vended to run it on (see the header).
}

int32_t GXCompanionNotifier::subscriptionMessageType(int32_t odometerNotification) {
  switch (odometerNotification) {
    case GXOdometerNotifier_Type::kNotificationOdometerActive:
      return GXCompanionNotifier_Type::kNotificationOdometerCycling;
    case GXOdometerNotifier_Type::kNotificationElevation:
      return GXCompanionNotifier_Type::kNotificationOdometerElevation;
    case GXOdometerNotifier_Type::kNotificationCoarseElevation:
      return GXCompanionNotifier_Type::kNotificationOdometerCoarseElevation;
    default:
      // No published notification is negative, so -1 can't be mistaken for one.
      return -1;
  }
}

// The name is the decimal value, so kNotificationConnectionUpdate gives "5".
std::string GXCompanionNotifier::notificationName(const GXCompanionNotifier_Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

namespace GXCompanionNotifier_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXCompanionNotifier::kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXCompanionNotifier_Type

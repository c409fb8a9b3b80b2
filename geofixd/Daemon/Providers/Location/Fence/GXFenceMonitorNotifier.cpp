/*
 * Passes a name and silo to the generic notifier base, answers its naming and registration hooks
 * without keeping state, and builds clients tied to one notifier object.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

#include <utility>

GXFenceMonitorNotifier::GXFenceMonitorNotifier(const char* name, std::shared_ptr<GXSilo> silo)
    : Base(name, std::move(silo)) {}

std::string GXFenceMonitorNotifier::notificationName(const GXFenceMonitor_Type::Notification& notification) {
  // Values without a named constant get a name too: -12 gives "-12".
  return std::to_string(static_cast<int32_t>(notification));
}

bool GXFenceMonitorNotifier::registerForNotificationInternal(const GXFenceMonitor_Type::Notification&) {
  return true;
}

bool GXFenceMonitorNotifier::unregisterForNotificationInternal(const GXFenceMonitor_Type::Notification&) {
  return true;
}

std::unique_ptr<GXFenceMonitor_Type::Client> GXFenceMonitor_Type::Client::create(GXFenceMonitorNotifier* monitor,
                                                                                  Callback callback, void* context,
                                                                                  std::shared_ptr<GXSilo> silo) {
  // The explicit upcast selects the inherited constructor that takes a GXNotifierBase pointer.
  return std::make_unique<Client>(static_cast<GXNotifierBase*>(monitor), std::move(silo), std::move(callback),
                                  context);
}

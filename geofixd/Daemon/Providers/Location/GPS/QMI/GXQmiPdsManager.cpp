/*
 * Names notifications, records the PPM switch and builds clients bound to kServiceName; nothing
 * here talks to a modem.
 */
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiPdsManager.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

GXQmiPdsManager::GXQmiPdsManager(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {}

// The block runs before doSync returns and must handle null; an empty one is skipped.
void GXQmiPdsManager::doSync(const Block& block) {
  // No manager runs on this platform (see the header).
  if (block) block(nullptr);
}

// Other values come out as their decimal number.
std::string GXQmiPdsManager::notificationName(const GXQmiClientManager_Type::Notification& notification) {
  return notification == GXQmiClientManager_Type::kQmiNotificationPpmData ? "kQmiNotificationPpmData"
                                                                          : std::to_string(notification);
}

// Only the flag is kept; period goes no further than the log line.
void GXQmiPdsManager::sendSetPpmReportingState(bool enable, int period) {
  GXLOG("Generic", kGXLogStatus, "CELL_CEN: set PPM reporting state, enable, %d, period, %d\n", enable, period);
  fPpmReporting = enable;
}

std::unique_ptr<GXQmiPdsManager_Type::Client> GXQmiPdsManager_Type::Client::create(Callback callback, void* context,
                                                                                  std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXQmiPdsManager::kServiceName, std::move(silo), std::move(callback), context);
}

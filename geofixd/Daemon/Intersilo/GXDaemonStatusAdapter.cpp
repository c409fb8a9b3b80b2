/*
 * Turns each fetch into one read of the notifier and one call of the reply, made before the fetch
 * returns. The answer starts as a default (false, Unavailable or 0) and is replaced only by what
 * the notifier supplies, so a fetch made before beginService still replies. An empty reply
 * function is skipped.
 */
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXDaemonStatusAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXDaemonStatusProtocol::protocol(), &GXDaemonStatusClientProtocol::protocol(), silo);
}

void GXDaemonStatusAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXDaemonStatus>(silo()));
  // The assertion names the service's historical source file and line, which
  // crash triage keys on.
  if (notifier() == nullptr) GXAssertFailed("Daemon/Utilities/GXDaemonStatus.mm", 69, __PRETTY_FUNCTION__);
}

// The unchecked cast holds because beginService adopts nothing but a GXDaemonStatus; a null
// notifier stays null through it.
GXDaemonStatus* GXDaemonStatusAdapter::adaptee() const { return static_cast<GXDaemonStatus*>(notifier()); }

void GXDaemonStatusAdapter::fetchIsAirplaneModeEnabledWithReply(std::function<void(bool)> reply) {
  bool enabled = false;
  if (GXDaemonStatus* status = adaptee()) status->getAirplaneMode(enabled);
  if (reply) reply(enabled);
}

void GXDaemonStatusAdapter::fetchReachabilityWithReply(std::function<void(int)> reply) {
  int reachability = GXDaemonStatus_Type::kReachabilityUnavailable;
  if (GXDaemonStatus* status = adaptee()) reachability = status->getReachability();
  if (reply) reply(reachability);
}

void GXDaemonStatusAdapter::fetchIsBatteryConnectedWithReply(std::function<void(bool)> reply) {
  bool connected = false;
  GXDaemonStatus_Type::NotificationData data;
  // The short-circuit keeps a null notifier from being called, and data is read only once
  // getNotification has reported that it filled it.
  if (GXDaemonStatus* status = adaptee(); status && status->getNotification(GXDaemonStatus_Type::kNotificationBattery, data)) {
    connected = data.battery.connected;
  }
  if (reply) reply(connected);
}

void GXDaemonStatusAdapter::fetchWirelessModemClientCountWithReply(std::function<void(int)> reply) {
  int count = 0;
  GXDaemonStatus_Type::NotificationData data;
  if (GXDaemonStatus* status = adaptee();
      status && status->getNotification(GXDaemonStatus_Type::kNotificationWirelessModem, data)) {
    count = data.integer;
  }
  if (reply) reply(count);
}

// GXOdometerNotifier: the service "GXOdometerNotifier" (silo
// "GXOdometerNotifierSilo", started when a client first asks for it) that
// publishes the distance satellite positioning measured, with the motion
// coprocessor's elevation changes (GXOdometerNotifier_Type).
//
// This base holds what both variants share: the notifications, their names
// (the decimal value), the hooks that re-evaluate what must run when a
// notification gains its first client or loses its last, and shutdown.
// GXOdometerNotifierCompanion produces entries itself from locations;
// GXOdometerNotifierWatch republishes what a paired phone sends.
//
// Everything runs in the silo, under the notifier's lock; other services
// reach it through clients and doSync.
//
//   GXOdometerNotifier::doSync([](GXOdometerNotifier* n) { if (n) n->setBatchMode(true); });
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"

class GXOdometerNotifier : public GXNotifier<GXOdometerNotifier_Type::Notification,
                                             GXOdometerNotifier_Type::NotificationData, char, char> {
 public:
  using Notification = GXOdometerNotifier_Type::Notification;
  using NotificationData = GXOdometerNotifier_Type::NotificationData;
  using Block = std::function<void(GXOdometerNotifier*)>;

  // Inside `silo`.
  explicit GXOdometerNotifier(std::shared_ptr<GXSilo> silo);
  ~GXOdometerNotifier() override;

  // Runs `block` on the vended notifier in its silo and waits (the service
  // starts on this first use); with null when it cannot be vended. Never
  // from inside the notifier's silo.
  static void doSync(const Block& block);

  void shutdown() override;
  std::string notificationName(const Notification& notification) override;
  // With the lock held: re-evaluate what runs (updateOdometerState).
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  // Each variant's own.
  virtual void setBatchMode(bool on) = 0;
  virtual void setCoarseElevationTracking(bool on) = 0;
  // Re-evaluates what must run from the registered clients; lock held.
  virtual void updateOdometerState() = 0;

 protected:
  int countClients(std::initializer_list<Notification> notifications) {
    return countClientsForNotifications(notifications.begin(), static_cast<int>(notifications.size()));
  }
};

class GXOdometerNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXOdometerNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

// No operations of its own.
class GXOdometerNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

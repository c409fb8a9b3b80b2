// GXOnBodyNotifier: the service "GXOnBodyNotifier" (silo
// "GXOnBodyNotifierSilo") that tells its clients whether the device is on a
// person's body: notification 0 carries the status, its confidence flag and
// the time of the newest sample behind it (GXOnBodyNotifier_Type).
//
// Two variants: GXOnBodyNotifier6 runs the on-body detector over the
// accelerometer; GXOnBodyNotifier7 relays the coprocessor's own status.
// Detection runs while a client is registered for notification 0: the first
// registration starts it, the last one leaving stops it, and shutdown stops it
// before the template refuses clients.
//
// Threading: everything in the silo under the notifier's recursive lock; the
// start and stop operations assert that the caller holds it. Others reach the
// service through doSync.
//
//   GXOnBodyNotifier::doSync([&](GXOnBodyNotifier* n) { if (n) n->feedParams(dictionary); });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"
#include "platform/value/Value.h"

class GXOnBodyNotifier
    : public GXNotifier<GXOnBodyNotifier_Type::Notification, GXOnBodyNotifier_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXOnBodyNotifier*)>;
  using Notification = GXOnBodyNotifier_Type::Notification;
  using NotificationData = GXOnBodyNotifier_Type::NotificationData;

  explicit GXOnBodyNotifier(std::shared_ptr<GXSilo> silo);
  ~GXOnBodyNotifier() override;

  // Runs `block` on the vended service in its silo and waits; with null when
  // it is not vended. Never from inside its silo.
  static void doSync(const Block& block);

  void shutdown() override;
  std::string notificationName(const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  // A client's parameter dictionary (none: the built-in set).
  virtual void feedParams(const plat::ValueRef& dictionary) = 0;
  // With the lock held.
  virtual void startOnBodyDetection() = 0;
  virtual void stopOnBodyDetection() = 0;

 protected:
  // Whether any client is registered for notification 0.
  bool hasStatusClients();
};

class GXOnBodyNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXOnBodyNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXOnBodyNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

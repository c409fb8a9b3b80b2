// GXFitnessTrackingNotifier: the service "GXFitnessTrackingNotifier" (silo
// "GXFitnessTrackingNotifierSilo") that tells the motion services whether the
// user allows fitness tracking.
//
// This device is never a watch, so the switch is the privacy-consent
// registry's system-wide motion switch (plat::consent), read at construction
// and again at every "com.zarvo.kxp.access.changed"; the device condition is
// always true. A registry that cannot be read counts as on. Every change is
// published at once: notification 0 while both are true, 1 otherwise, each
// kept as that notification's last data, so later clients receive it from
// the template.
//
// Everything runs in the silo under the notifier's lock; the observer runs
// on the delivering thread and waits until the silo has handled the change.
//
//   GXFitnessTrackingNotifier::doSync([&](GXFitnessTrackingNotifier* n) { on = n && n->getFitnessTrackingEnabled(); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifier_Type.h"

class GXFitnessTrackingNotifier
    : public GXNotifier<GXFitnessTrackingNotifier_Type::Notification, GXFitnessTrackingNotifier_Type::NotificationData,
                        char, char> {
 public:
  using Block = std::function<void(GXFitnessTrackingNotifier*)>;

  // Inside `silo`.
  explicit GXFitnessTrackingNotifier(std::shared_ptr<GXSilo> silo);
  ~GXFitnessTrackingNotifier() override;

  // Runs `block` on the vended service in its silo and waits; with null when
  // it is not vended. Never from inside its silo.
  static void doSync(const Block& block);

  bool getFitnessTrackingEnabled() const { return fFitnessTrackingEnabled; }
  void setFitnessTrackingEnabled(bool enabled) { fFitnessTrackingEnabled = enabled; }

  // The device condition: true, this device is never a watch.
  bool isPaired() const { return true; }
  // The switch as its source tells it.
  bool isFitnessTrackingEnabled() const;
  // Re-reads the switch and publishes (in the silo).
  void onFitnessTrackingSettingChanged();

  std::string notificationName(const GXFitnessTrackingNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXFitnessTrackingNotifier_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXFitnessTrackingNotifier_Type::Notification& notification) override;

 private:
  // Lock held.
  void notifyClients();
  size_t clientCount(int32_t notification);
  // False, with an ERROR, for a notification this service does not have.
  bool logClientCount(const GXFitnessTrackingNotifier_Type::Notification& notification);

  bool fFitnessTrackingEnabled = true;
  uint64_t fObserverToken = 0;
  GXWeakFactory<GXFitnessTrackingNotifier> fWeak{this, fSilo};  // last member
};

class GXFitnessTrackingNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXFitnessTrackingNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXFitnessTrackingNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

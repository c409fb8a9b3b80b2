/*
 * Turns the consent registry's motion switch into one of two notifications. The constructor
 * observes the system-wide access change and reads the switch once; a later post makes the
 * observer enter the silo, where the switch is read again and published under the notifier's lock.
 * Registration can also publish the current state, through the same notifyClients. Callers
 * elsewhere reach the object through doSync, which uses the service protocol built near the end.
 */
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifier.h"

#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {
namespace Type = GXFitnessTrackingNotifier_Type;
}  // namespace

GXFitnessTrackingNotifier::GXFitnessTrackingNotifier(std::shared_ptr<GXSilo> silo)
    : GXNotifier(Type::kServiceName, std::move(silo)) {
  GXLOG("Generic", kGXLogStatus, "Finished constructing GXFitnessTrackingNotifier\n");
  // Observing starts before the first read so that a change made during construction is not lost:
  // its callback waits for the silo and then reads the switch again.
  fObserverToken = plat::SystemNotificationCenter::shared().addObserver(
      plat::consent::kAccessChangedNotification, [weak = fWeak.weak()](const std::string&) {
        std::shared_ptr<GXSilo> silo = weak.silo();
        if (!silo) return;
        // A sync from inside the silo would wait for itself, so the observer must be delivered
        // elsewhere.
        silo->assertOutside();
        silo->sync([&] {
          // The weak pointer is resolved only inside the silo, where the notifier lives, so one
          // destroyed before this block runs is skipped.
          if (GXFitnessTrackingNotifier* self = weak.get()) self->onFitnessTrackingSettingChanged();
        });
      });
  // A failed subscription is only logged; the service still starts with the value read below.
  if (fObserverToken == 0)
    GXLOG_ERROR("Could not register for notification %s\n", plat::consent::kAccessChangedNotification);
  GXMutexGuard guard(fMutex);
  fFitnessTrackingEnabled = isFitnessTrackingEnabled();
}

GXFitnessTrackingNotifier::~GXFitnessTrackingNotifier() {
  // Removed before shutdown so that later posts do not reach a service that is being taken down.
  plat::SystemNotificationCenter::shared().removeObserver(fObserverToken);
  shutdown();
}

void GXFitnessTrackingNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(Type::kServiceName);
  if (!proxy) {
    // Here the block runs on the calling thread, not in a silo, so it must handle null without
    // relying on silo state.
    block(nullptr);
    return;
  }
  proxy->syncget(&GXFitnessTrackingNotifierProtocol::syncgetDoSync, block);
}

bool GXFitnessTrackingNotifier::isFitnessTrackingEnabled() const {
  // The registry reads a file no one else may write as on when it is
  // missing or untrusted (logged there), so it always answers.
  plat::consent::ConsentRegistry registry(plat::consent::ConsentRegistry::defaultPath());
  // The registry object is built anew for each call, so no earlier answer is kept here.
  return registry.motionEnabled();
}

// The new value is not compared with the old one, so a post that leaves the switch as it was
// publishes the same state again. The lock is held throughout because notifyClients asserts it.
void GXFitnessTrackingNotifier::onFitnessTrackingSettingChanged() {
  GXMutexGuard guard(fMutex);
  fFitnessTrackingEnabled = isFitnessTrackingEnabled();
  notifyClients();
}

size_t GXFitnessTrackingNotifier::clientCount(int32_t notification) {
  const Type::Notification n = static_cast<Type::Notification>(notification);
  return static_cast<size_t>(countClientsForNotifications(&n, 1));
}

// Sends at most one notification, and only if it has a client. With the switch off, data is
// {false, true}, so on is false and notification 1 goes out; with it on, notification 0 does.
void GXFitnessTrackingNotifier::notifyClients() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const Type::NotificationData data{fFitnessTrackingEnabled, isPaired()};
  const bool on = data.enabled && data.paired;
  if (on && clientCount(Type::kNotificationFitnessTrackingEnabled) > 0)
    notifyClientsWithData(Type::kNotificationFitnessTrackingEnabled, data, true, -1, false);
  if (!on && clientCount(Type::kNotificationFitnessTrackingDisabled) > 0)
    notifyClientsWithData(Type::kNotificationFitnessTrackingDisabled, data, true, -1, false);
}

std::string GXFitnessTrackingNotifier::notificationName(const Type::Notification& notification) {
  // Sixteen bytes hold any 32-bit value: the longest, -2147483648, needs 12 with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXFitnessTrackingNotifier::registerForNotificationInternal(const Type::Notification& notification) {
  if (!logClientCount(notification)) return false;
  // Publishes to the clients of the current state, not just the new one: registering for "off"
  // while tracking is on sends notification 0 again to those listening for "on".
  notifyClients();
  return true;
}

// Only checks the kind and logs the count; a client leaving publishes nothing.
bool GXFitnessTrackingNotifier::unregisterForNotificationInternal(const Type::Notification& notification) {
  return logClientCount(notification);
}

bool GXFitnessTrackingNotifier::logClientCount(const Type::Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // Kind 2, for example, is refused here, which makes registration fail before anything is
  // published.
  if (notification > Type::kNotificationFitnessTrackingDisabled) {
    GXLOG_ERROR("GXFitnessTrackingNotifier::Invalid notification: %d\n", static_cast<int>(notification));
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "GXFitnessTrackingNotifier::client count [%d]: %d\n", static_cast<int>(notification),
        static_cast<int>(clientCount(notification)));
  return true;
}

const GXIntersiloProtocol& GXFitnessTrackingNotifierProtocol::protocol() {
  // Built once, on first use, and deliberately never deleted, so the reference stays valid even
  // during process exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXFitnessTrackingNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXFitnessTrackingNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXFitnessTrackingNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXFitnessTrackingNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

// Adds no operations of its own to the adopted client protocol.
const GXIntersiloProtocol& GXFitnessTrackingNotifierClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXFitnessTrackingNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

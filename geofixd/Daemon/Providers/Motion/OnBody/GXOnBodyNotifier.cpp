/*
 * Starts and stops detection as status clients come and go, leaving the detection itself to the
 * subclass. The registration hooks and shutdown call the subclass's start and stop under the lock,
 * while doSync carries outside callers into the service's silo.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier.h"

#include <cstdio>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"

GXOnBodyNotifier::GXOnBodyNotifier(std::shared_ptr<GXSilo> silo)
    : GXNotifier(GXOnBodyNotifier_Type::kServiceName, std::move(silo)) {}

GXOnBodyNotifier::~GXOnBodyNotifier() = default;

void GXOnBodyNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXOnBodyNotifier_Type::kServiceName);
  if (!proxy) {
    // Here the block runs on the caller's own thread, not in the silo.
    block(nullptr);
    return;
  }
  proxy->syncget(&GXOnBodyNotifierProtocol::syncgetDoSync, block);
}

void GXOnBodyNotifier::shutdown() {
  // One hold covers both steps, so no registration can restart detection between them.
  GXMutexGuard guard(fMutex);
  stopOnBodyDetection();
  GXNotifier::shutdown();
}

std::string GXOnBodyNotifier::notificationName(const Notification& notification) {
  // Room for the longest 32-bit value, -2147483648, and its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXOnBodyNotifier::hasStatusClients() {
  const Notification status = GXOnBodyNotifier_Type::kNotificationOnBodyStatus;
  return countClientsForNotifications(&status, 1) > 0;
}

bool GXOnBodyNotifier::registerForNotificationInternal(const Notification&) {
  GXMutexGuard guard(fMutex);
  // Runs on each registration while a status client exists, not just the first, so
  // startOnBodyDetection must accept a call when detection is already running.
  if (hasStatusClients()) startOnBodyDetection();
  return true;
}

bool GXOnBodyNotifier::unregisterForNotificationInternal(const Notification&) {
  GXMutexGuard guard(fMutex);
  // Also reached when detection never started, so stopOnBodyDetection must accept that too.
  if (!hasStatusClients()) stopOnBodyDetection();
  return true;
}

const GXIntersiloProtocol& GXOnBodyNotifierProtocol::protocol() {
  // The object is never freed, so the reference outlives static destruction.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOnBodyNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXOnBodyNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXOnBodyNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXOnBodyNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXOnBodyNotifierClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOnBodyNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

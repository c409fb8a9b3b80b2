/*
 * Supplies the behaviour that the watch and companion variants of the odometer notifier have in
 * common, and the two protocol descriptions its service uses. Callers elsewhere enter through
 * doSync, which goes by way of the service's proxy. Registration changes arrive with the lock held
 * and lead to updateOdometerState, which each variant implements.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"

GXOdometerNotifier::GXOdometerNotifier(std::shared_ptr<GXSilo> silo)
    : GXNotifier(GXOdometerNotifier_Type::kServiceName, std::move(silo)) {
  GXLOG("Generic", kGXLogStatus, "GXOdometerNotifier is being constructed\n");
}

GXOdometerNotifier::~GXOdometerNotifier() {
  GXLOG("Generic", kGXLogStatus, "GXOdometerNotifier is shutting down\n");
  // Qualified, so the base's own shutdown runs; the derived part is already destroyed by now.
  GXOdometerNotifier::shutdown();
}

void GXOdometerNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXOdometerNotifier_Type::kServiceName);
  if (!proxy) {
    // The block still runs, directly on the caller's thread, so it must test its argument for
    // null.
    block(nullptr);
    return;
  }
  proxy->syncget(&GXOdometerNotifierProtocol::syncgetDoSync, block);
}

void GXOdometerNotifier::shutdown() {
  GXMutexGuard guard(fMutex);
  fShutdown = true;
}

std::string GXOdometerNotifier::notificationName(const Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

bool GXOdometerNotifier::registerForNotificationInternal(const Notification&) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 52);
  // The notification itself is not looked at: the variant recounts its clients, so a gain and a
  // loss take the same path.
  updateOdometerState();
  return true;
}

bool GXOdometerNotifier::unregisterForNotificationInternal(const Notification&) {
  GXASSERT_AT(fMutex.isLockedByCurrentThread(), 60);
  updateOdometerState();
  return true;
}

const GXIntersiloProtocol& GXOdometerNotifierProtocol::protocol() {
  // Built once, on the first call, and not deleted, so the reference stays valid even while static
  // objects are destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOdometerNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXOdometerNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXOdometerNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXOdometerNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXOdometerNotifierClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXOdometerNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

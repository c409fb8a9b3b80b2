/*
 * Sets up the proxy pairs between a notifier client and the service side, and sends the register,
 * unregister, forget and delivery calls through them. Both connect functions end in bindClient,
 * which makes the client's adapter the delegate of the caller's proxy end, so deliveries land in
 * the listener's silo. Calls toward the service carry that adapter as return address, and the
 * service side tells clients apart by the proxy end it sees there. Deliveries travel the other
 * way, through that same coparty end. Nothing is kept between calls apart from two interface
 * descriptions built on first use.
 */
#include "geofixd/Daemon/Intersilo/GXNotifierClientLink.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierClientAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Runs before either connect function hands the proxy out, so no register call can leave through
// an end that has no delegate yet to take the replies.
void bindClient(const std::shared_ptr<GXIntersiloProxy>& proxy, const std::shared_ptr<GXNotifierClientAdapter>& adapter,
          const std::shared_ptr<GXSilo>& silo, void* context) {
  GXASSERT(silo != nullptr);
  proxy->registerDelegate(adapter, silo);
  // The context is stored as a plain number, so the tag keeps nothing alive; the cast goes through
  // uintptr_t to widen the pointer to 64 bits on every platform.
  proxy->setOpaqueTag(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
}

}  // namespace

namespace GXNotifierClientLink {

std::shared_ptr<GXIntersiloProxy> connectToService(const char* serviceName,
                                                   const std::shared_ptr<GXNotifierClientAdapter>& adapter,
                                                   const std::shared_ptr<GXSilo>& silo, void* context) {
  GXASSERT(serviceName != nullptr);
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(serviceName);
  // A missing service leaves the adapter unregistered and gives an empty proxy. Callers must test
  // for that, because the send functions dereference the proxy unchecked.
  if (proxy) bindClient(proxy, adapter, silo, context);
  return proxy;
}

std::shared_ptr<GXIntersiloProxy> connectToNotifier(GXNotifierBase* notifier,
                                                    const std::shared_ptr<GXNotifierClientAdapter>& adapter,
                                                    const std::shared_ptr<GXSilo>& silo, void* context) {
  GXASSERT(notifier != nullptr);
  // Both interfaces are immutable: build them once for every such client.
  static const std::shared_ptr<const GXIntersiloInterface> inbound = GXIntersiloInterface::interfaceWithProtocol(
      GXNotifierServiceProtocol::protocol(), GXIntersiloServiceProtocol::protocol());
  // Initialisation of a function-local static is thread-safe, so clients made at the same moment
  // in different silos still share one pair of interfaces.
  static const std::shared_ptr<const GXIntersiloInterface> outbound = GXIntersiloInterface::interfaceWithProtocol(
      GXNotifierServiceClientProtocol::protocol(), GXIntersiloClientProtocol::protocol());
  GXASSERT(inbound != nullptr && outbound != nullptr);
  std::shared_ptr<GXNotifierServiceAdapter> serviceAdapter = notifier->serviceAdapter();
  // A missing adapter is a programming error here, not an unavailable service, so it is asserted
  // and callers never get an empty proxy from this function.
  GXASSERT(serviceAdapter != nullptr);
  // The pair names the listener's silo as the adapter's: a client is made on a
  // notifier object only in the notifier's own silo.
  std::shared_ptr<GXIntersiloProxy> proxy =
      GXIntersiloProxy::proxyForRecipientObject(serviceAdapter, silo, inbound, outbound);
  GXASSERT(proxy != nullptr);
  bindClient(proxy, adapter, silo, context);
  return proxy;
}

void sendRegister(const std::shared_ptr<GXIntersiloProxy>& proxy,
                  const std::shared_ptr<GXNotifierClientAdapter>& adapter, int32_t notification,
                  const std::shared_ptr<GXNotifierData>& info) {
  proxy->async(&GXNotifierServiceProtocol::registerForNotificationRegistrationInfo,
               GXIntersiloReturnAddress(adapter), notification, info);
}

void sendUnregister(const std::shared_ptr<GXIntersiloProxy>& proxy,
                    const std::shared_ptr<GXNotifierClientAdapter>& adapter, int32_t notification) {
  proxy->async(&GXNotifierServiceProtocol::unregisterForNotification, GXIntersiloReturnAddress(adapter),
               notification);
}

void sendForget(const std::shared_ptr<GXIntersiloProxy>& proxy,
                const std::shared_ptr<GXNotifierClientAdapter>& adapter) {
  // No reply is expected, yet the return address is needed: its proxy end is the key under which
  // the service adapter finds the client number to remove.
  proxy->async(&GXNotifierServiceProtocol::forget, GXIntersiloReturnAddress(adapter));
}

void sendNotification(const std::shared_ptr<GXIntersiloProxy>& coparty, int32_t notification,
                      const std::shared_ptr<GXNotifierData>& data) {
  // Clients of one silo share one task per publication.
  coparty->asyncJoined(&GXNotifierServiceClientProtocol::onNotificationWithData, notification, data);
}

void sendNotifications(const std::shared_ptr<GXIntersiloProxy>& coparty, int32_t notification,
                       const std::shared_ptr<GXNotifierDataList>& list, std::vector<uint32_t>&& items) {
  // For a list of five entries and items {1, 4}, the client gets entries 1 and 4 in that order.
  // The indices are moved, so the caller must not rely on `items` afterwards.
  coparty->asyncJoined(&GXNotifierServiceClientProtocol::onNotificationsWithData, notification, list,
                       std::move(items));
}

}  // namespace GXNotifierClientLink

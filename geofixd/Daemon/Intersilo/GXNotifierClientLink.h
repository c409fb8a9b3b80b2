// GXNotifierClientLink: the cross-silo calls of the notifier machinery, kept
// out of the GXNotifier template so that every instantiation shares one copy
// and the template does not depend on how proxies carry calls.
//
// Every send is asynchronous: it is queued into the target's silo and returns
// at once; sends made through one proxy end run in the order they were made.
// A send through an end whose peer, target or target silo is gone, or whose
// target is no longer valid, is dropped.
//
//   auto proxy = GXNotifierClientLink::connectToService("GXTimeManager", adapter, silo, ctx);
//   if (proxy) GXNotifierClientLink::sendRegister(proxy, adapter, 3, nullptr);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class GXIntersiloProxy;
class GXNotifierBase;
class GXNotifierDataList;
class GXNotifierClientAdapter;
class GXNotifierData;
class GXSilo;

namespace GXNotifierClientLink {
// The caller's end of a new pair to the vendor's service `serviceName`, with
// `adapter` registered as its delegate in `silo` and `context` as its tag;
// empty when the service is not available on this device.
std::shared_ptr<GXIntersiloProxy> connectToService(const char* serviceName,
                                                   const std::shared_ptr<GXNotifierClientAdapter>& adapter,
                                                   const std::shared_ptr<GXSilo>& silo, void* context);
// The same, for a pair to `notifier`'s own service adapter with `silo` as the
// adapter's side; only inside the notifier's silo.
std::shared_ptr<GXIntersiloProxy> connectToNotifier(GXNotifierBase* notifier,
                                                    const std::shared_ptr<GXNotifierClientAdapter>& adapter,
                                                    const std::shared_ptr<GXSilo>& silo, void* context);
// The three client calls of the service protocol, with `adapter` (the
// proxy's delegate) as the coparty. `info` may be empty.
void sendRegister(const std::shared_ptr<GXIntersiloProxy>& proxy,
                  const std::shared_ptr<GXNotifierClientAdapter>& adapter, int32_t notification,
                  const std::shared_ptr<GXNotifierData>& info);
void sendUnregister(const std::shared_ptr<GXIntersiloProxy>& proxy,
                    const std::shared_ptr<GXNotifierClientAdapter>& adapter, int32_t notification);
void sendForget(const std::shared_ptr<GXIntersiloProxy>& proxy,
                const std::shared_ptr<GXNotifierClientAdapter>& adapter);
// onNotification(notification, data) to the client behind `coparty` (the
// recipient's end of the client's pair), in the client's silo.
void sendNotification(const std::shared_ptr<GXIntersiloProxy>& coparty, int32_t notification,
                      const std::shared_ptr<GXNotifierData>& data);
// The items of `list` at `items`, in turn, as one call (taken from `items`).
void sendNotifications(const std::shared_ptr<GXIntersiloProxy>& coparty, int32_t notification,
                       const std::shared_ptr<GXNotifierDataList>& list, std::vector<uint32_t>&& items);
}  // namespace GXNotifierClientLink

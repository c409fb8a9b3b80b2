// GXNotifierServiceProtocol: the inbound protocol of every notifier service
// (and the base of each service's own protocol, e.g. GXTimeManagerProtocol).
//
// The three operations are asynchronous (no result, no reply). The coparty is
// a by-reference argument: the caller passes its own delegate (its client
// adapter) and the service side receives the proxy end leading back to it,
// which the service adapter turns into a client number of its notifier.
// Calls made through one proxy end run in the order they were made.
//
//   proxy->async(&GXNotifierServiceProtocol::registerForNotificationRegistrationInfo,
//                GXIntersiloReturnAddress(clientAdapter), 3, info /* or nullptr */);
//   proxy->async(&GXNotifierServiceProtocol::forget, GXIntersiloReturnAddress(clientAdapter));
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloReturnAddress.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

class GXNotifierData;

class GXNotifierServiceProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  // `info` carries the registration information, or is empty for the default.
  virtual void registerForNotificationRegistrationInfo(GXIntersiloReturnAddress coparty, int32_t notification,
                                                       std::shared_ptr<GXNotifierData> info) = 0;
  virtual void unregisterForNotification(GXIntersiloReturnAddress coparty, int32_t notification) = 0;
  // Ends every registration of the coparty.
  virtual void forget(GXIntersiloReturnAddress coparty) = 0;

  static const GXIntersiloProtocol& protocol();
};

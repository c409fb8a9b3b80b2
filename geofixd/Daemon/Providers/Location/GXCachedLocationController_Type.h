// GXCachedLocationController_Type: what location code uses of the cached
// location controller service ("GXCachedLocationController", part of the
// transit and cached-locations subsystem): its state notification and a
// client type to subscribe to it. The service itself is not part of this
// build; on a device without it GXServiceVendor::isServiceEnabled is false
// and no client should be made.
//
// Plain values and the notifier's client end; the client is used in its
// owner's silo like any GXNotifier client.
//
//   if (GXServiceVendor::isServiceEnabled("GXCachedLocationController")) {
//     client = GXCachedLocationController_Type::Client::create(&onState, this, silo);
//     client->registerForNotification(GXCachedLocationController_Type::kNotificationCachedLocationControllerStateUpdate);
//   }
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"

namespace GXCachedLocationController_Type {

enum Notification : int32_t {
  kNotificationCachedLocationControllerStateUpdate = 1,
};

// The payload begins with the controller's state.
struct NotificationData {
  int32_t state = 0;
};

using Notifier = GXNotifier<Notification, NotificationData, char, char>;

class Client : public Notifier::Client {
 public:
  using Notifier::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXCachedLocationController", std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXCachedLocationController_Type

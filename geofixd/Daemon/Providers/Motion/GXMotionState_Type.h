// GXMotionState_Type: the motion-state service's notifications as its
// clients see them, and the client bound to the vended "GXMotionState".
// The service itself comes with the motion state subsystem; until it runs,
// a client registers nothing and is never called.
//
// Notifications: 1 the current activity (sent at each change), 2 the
// vehicle-connected state, 3 the dominant activity; the data of each is a
// GXMotionActivity.
//
//   auto client = GXMotionState_Type::Client::create(&onActivity, this, silo);
//   client->registerForNotification(GXMotionState_Type::kNotificationActivity);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

namespace GXMotionState_Type {

enum Notification : int32_t {
  kNotificationActivity = 1,
  kNotificationVehicleConnected = 2,
  kNotificationDominantActivity = 3,
};

struct NotificationData {
  GXMotionActivity activity = GXMotionActivity::getInit();
};

inline constexpr const char* kServiceName = "GXMotionState";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXMotionState_Type

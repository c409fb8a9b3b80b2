// GXMotionState_Type: the motion-state service's notifications as its
// clients see them, and the client bound to the vended "GXMotionState"
// (GXMotionState, in "GXMotionStateSilo"). On a device where the service does
// not run a client registers nothing and is never called.
//
// Notifications: 0, 1 and 2 the current activity, published together at each
// change (coarse, fine and spectator differ only in the sensing the
// accelerometer variant starts for their clients); 3 the dominant activity of
// the last 30 seconds. The data of each is a GXMotionActivity. The first
// client of a notification receives the last known value at once, unless the
// activity is still unknown.
//
//   auto client = GXMotionState_Type::Client::create(&onActivity, this, silo);
//   client->registerForNotification(GXMotionState_Type::kNotificationMovementFine);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

namespace GXMotionState_Type {

enum Notification : int32_t {
  kNotificationMovementCoarse = 0,
  kNotificationMovementFine = 1,
  kNotificationMovementSpectator = 2,
  kNotificationDominantActivity = 3,
  // The current activity, as the clients that follow it name it.
  kNotificationActivity = kNotificationMovementFine,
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

// GXFitnessTrackingNotifier_Type: the fitness-tracking service's
// notifications as its clients see them, and the client bound to the vended
// "GXFitnessTrackingNotifier".
//
// Notification 0 is published while tracking is on, 1 while it is off; both
// carry {enabled, paired}, and a client takes tracking as on when both are
// true. A client's first registration is answered with the current state.
//
//   auto client = GXFitnessTrackingNotifier_Type::Client::create(&onTracking, this, silo);
//   client->registerForNotification(GXFitnessTrackingNotifier_Type::kNotificationFitnessTrackingEnabled);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"

namespace GXFitnessTrackingNotifier_Type {

enum Notification : int32_t {
  kNotificationFitnessTrackingEnabled = 0,
  kNotificationFitnessTrackingDisabled = 1,
};

struct NotificationData {
  bool enabled = false;  // the user's switch
  bool paired = false;   // the device condition (always true off a watch)
};

inline constexpr const char* kServiceName = "GXFitnessTrackingNotifier";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXFitnessTrackingNotifier_Type

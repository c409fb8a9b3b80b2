// GXOdometerNotifier_Type: the notifications of the odometer notifier
// ("GXOdometerNotifier"), their payload and the Client through which other
// services follow it.
//
// A client that wants entries produced registers OdometerActive and
// Odometer; one that only watches registers Odometer alone. Elevation and
// CoarseElevation carry the coprocessor's changes. Only the member of
// NotificationData that belongs to the notification is filled; the others
// stay zero.
//
//   auto client = GXOdometerNotifier_Type::Client::create(callback, this, silo);
//   client->registerForNotification(GXOdometerNotifier_Type::kNotificationOdometerActive);
//   client->registerForNotification(GXOdometerNotifier_Type::kNotificationOdometer);
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerEntry.h"

namespace GXOdometerNotifier_Type {

inline constexpr const char* kServiceName = "GXOdometerNotifier";

// 0 and 1 are not used.
enum Notification : int32_t {
  kNotificationOdometerActive = 2,  // never published: a client makes entries be produced
  kNotificationElevation = 3,
  kNotificationOdometer = 4,
  kNotificationCoarseElevation = 5,
};

struct NotificationData {
  GXOdometerEntry odometer;
  GXElevationChangeEntry elevation;
  GXCoarseElevationChangeEntry coarseElevation;
};

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // Bound to the vended notifier (started on this first use); the callback
  // runs in `silo`. Make and destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXOdometerNotifier_Type

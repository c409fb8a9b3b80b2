// GXVehicleConnectionNotifier_Type: the vehicle connection record as clients
// of "GXVehicleConnectionNotifier" receive it, and their client.
//
// Notification 0: the record changed (the latest is kept for later clients).
// A record means connected when startTime > 0 and endTime < 0.
//
//   auto client = GXVehicleConnectionNotifier_Type::Client::create(&onVehicle, this, silo);
//   client->registerForNotification(GXVehicleConnectionNotifier_Type::kNotificationVehicleConnection);
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"

// Start and end of the last connection, seconds of reference time; -1 when
// not known (end: also while the connection lasts).
struct GXVehicleConnection {
  double startTime = -1;
  double endTime = -1;
  bool isConnected() const { return startTime > 0 && endTime < 0; }
};

namespace GXVehicleConnectionNotifier_Type {

enum Notification : int32_t { kNotificationVehicleConnection = 0 };

enum ConnectionStatus : int32_t {
  kConnectionStatusUnknown = -1,
  kConnectionStatusDisconnected = 0,
  kConnectionStatusConnected = 1,
};

union NotificationData {
  GXVehicleConnection connection;
  NotificationData() : connection() {}
};

inline constexpr const char* kServiceName = "GXVehicleConnectionNotifier";

class Client : public GXNotifier<Notification, NotificationData, char, char>::Client {
 public:
  using GXNotifier<Notification, NotificationData, char, char>::Client::Client;
  // In `silo`; make and destroy it there.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>(kServiceName, std::move(silo), std::move(callback), context);
  }
};

}  // namespace GXVehicleConnectionNotifier_Type
